// What a ready-made model is to the engine: a builder that a model pack registers under its
// name in `window.__blhqPacks`, given three.js, the engine's material maker and the packs'
// geometry kit (kit.ts).
import type * as THREE from "three";
import type { Kit } from "./kit";

export type Mat = (colour: number, options?: { opacity?: number; emissive?: number }) => THREE.Material;
export type ModelBuilder = (three: typeof THREE, mat: Mat, kit: Kit) => THREE.Group;
