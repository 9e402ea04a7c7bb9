// Ready-made models the scene language builds with bl.model(name). Each is a group of
// plain meshes made to read well under simple lights on software rendering.
import * as THREE from "three";

export type Mat = (colour: number, options?: { opacity?: number }) => THREE.Material;
export type ModelBuilder = (three: typeof THREE, mat: Mat) => THREE.Group;

function dna(three: typeof THREE, mat: Mat): THREE.Group {
  const g = new three.Group();
  const pairs = 20, rise = 0.34, turn = 0.6, radius = 1;
  const colours = [0xe4572e, 0x29335c, 0xf3a712, 0x669bbc];
  for (const [phase, colour] of [[0, 0x4f6d7a], [Math.PI, 0x9aa5b1]] as const) {
    const pts: THREE.Vector3[] = [];
    for (let i = 0; i < pairs; i++) {
      const a = i * turn + phase;
      pts.push(new three.Vector3(Math.cos(a) * radius, i * rise - (pairs * rise) / 2, Math.sin(a) * radius));
    }
    g.add(new three.Mesh(new three.TubeGeometry(new three.CatmullRomCurve3(pts), 120, 0.08, 8, false), mat(colour)));
  }
  for (let i = 0; i < pairs; i++) {
    const a = i * turn;
    const rung = new three.Mesh(new three.CylinderGeometry(0.05, 0.05, radius * 2, 8), mat(colours[i % 4]));
    rung.position.set(0, i * rise - (pairs * rise) / 2, 0);
    rung.rotation.set(0, -a, Math.PI / 2);
    g.add(rung);
  }
  return g;
}

function atom(three: typeof THREE, mat: Mat): THREE.Group {
  const g = new three.Group();
  const nucleus = new three.Group();
  for (let i = 0; i < 7; i++) {
    const s = new three.Mesh(new three.SphereGeometry(0.28, 20, 14), mat(i % 2 ? 0xe4572e : 0x9aa5b1));
    s.position.set(Math.cos(i * 2.4) * 0.25, Math.sin(i * 1.7) * 0.25, Math.sin(i * 2.4) * 0.25);
    nucleus.add(s);
  }
  g.add(nucleus);
  for (let k = 0; k < 3; k++) {
    const ring = new three.Mesh(new three.TorusGeometry(1.6, 0.02, 8, 64), mat(0xb8c0cc));
    ring.rotation.set(Math.PI / 2 + k * 1.05, k * 0.6, 0);
    const e = new three.Mesh(new three.SphereGeometry(0.12, 16, 10), mat(0x2a9d8f));
    e.position.set(1.6, 0, 0);
    ring.add(e);
    g.add(ring);
  }
  return g;
}

function water(three: typeof THREE, mat: Mat): THREE.Group {
  const g = new three.Group();
  g.add(new three.Mesh(new three.SphereGeometry(0.6, 28, 18), mat(0xe4572e)));
  for (const side of [-1, 1]) {
    const angle = (side * 104.5 * Math.PI) / 360;
    const h = new three.Mesh(new three.SphereGeometry(0.36, 24, 16), mat(0xe8e8ee));
    h.position.set(Math.sin(angle) * 0.95, -Math.cos(angle) * 0.95, 0);
    g.add(h);
  }
  return g;
}

export const builtInModels: Record<string, ModelBuilder> = { dna, atom, water };
