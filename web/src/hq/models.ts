// What a ready-made model is to the engine: a builder that a model pack registers under its
// name in `window.__blhqPacks`, given three.js and the engine's material maker.
import type * as THREE from "three";

export type Mat = (colour: number, options?: { opacity?: number; emissive?: number }) => THREE.Material;
export type ModelBuilder = (three: typeof THREE, mat: Mat) => THREE.Group;
