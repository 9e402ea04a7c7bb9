// The "skull" model pack: a human skull from the front and side with its bones told apart
// by colour: the frontal, parietal, temporal and occipital bones of the cranium, the
// sphenoid, the nasal bones, the maxilla and zygomatic bones of the face, the teeth and the
// mandible.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.skull = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const C = V(0, 0.3, -0.1);
    // The skull's surface as a distance from C in each direction: an egg-shaped vault,
    // the face pushed forward below it, the orbits and the nasal opening pressed in.
    const hole = (d, cx, cy, cz, w) => Math.exp(-(Math.pow(d.x - cx, 2) + Math.pow(d.y - cy, 2) + Math.pow(d.z - cz, 2)) / (w * w));
    const depth = (d) => {
      const o = Math.max(hole(d, 0.31, -0.2, 0.92, 0.21), hole(d, -0.31, -0.2, 0.92, 0.21));
      const n = hole(d, 0, -0.5, 0.84, 0.11) * (d.y < -0.4 ? 1 : 0.4);
      return { o, n };
    };
    const shell = ball(50, (v) => {
      const d = v.clone();
      let r = 1 / Math.sqrt(Math.pow(d.x / 0.72, 2) + Math.pow(d.y / 0.84, 2) + Math.pow(d.z / 0.95, 2));
      const face = Math.exp(-Math.pow(d.x / 0.42, 4)) * Math.exp(-Math.pow((d.y + 0.72) / 0.32, 2)) * Math.max(0, d.z);
      r += 0.5 * face;
      if (d.y < -0.35 && d.z < 0.3) r *= 0.86 + 0.14 * Math.exp(-Math.pow((d.y + 0.35) / 0.3, 2));
      const h = depth(d);
      r -= 0.32 * h.o + 0.24 * h.n;
      v.copy(d).multiplyScalar(r).add(C);
    });
    const names = ['frontal bone', 'parietal bone', 'temporal bone', 'occipital bone', 'sphenoid bone', 'nasal bone', 'maxilla', 'zygomatic bone', 'orbits', 'nasal cavity'];
    const cols = [0x7fb2e5, 0x8fd18b, 0xf2cf5b, 0xc39be0, 0xf29e6d, 0xe86a6a, 0xf4a6c6, 0xf0944d, 0x6b4a3a, 0x6b4a3a];
    const pick = (c) => {
      const d = c.clone().sub(C).normalize(), h = depth(d), ax = Math.abs(d.x);
      if (h.o > 0.3) return 8;
      if (h.n > 0.35) return 9;
      if (ax < 0.12 && d.y > -0.42 && d.y < -0.26 && d.z > 0.6) return 5;
      if (d.z > 0.3 && d.y < -0.3 && d.y > -0.6 && ax > 0.36 && ax < 0.7) return 7;
      if (d.z > 0.3 && d.y < -0.36) return 6;
      if (d.z > 0.32 + 0.1 * d.y && d.y > -0.36) return 0;
      const temporal = ax > 0.5 && Math.pow((d.y + 0.28) / 0.34, 2) + Math.pow((d.z + 0.08) / 0.36, 2) < 1;
      if (!temporal && ax > 0.5 && d.y < 0.02 && d.y > -0.5 && d.z > 0.1 && d.z < 0.45) return 4;
      if (d.z < -0.55 - 0.2 * d.y || (d.z < -0.25 && d.y < -0.35 && !temporal)) return 3;
      if (temporal) return 2;
      if (d.y < -0.45) return d.z > 0 ? 6 : 3;
      return 1;
    };
    const geos = split(shell, names.length, pick);
    const bones = {};
    names.forEach((n, i) => { bones[n] = part(n, M(geos[i], mat(cols[i]))); });
    // Zygomatic arches run back from the cheeks to the temporal bones.
    for (const s of [-1, 1]) {
      bones['zygomatic bone'].add(M(tube([[s * 0.42, -0.2, 0.46], [s * 0.56, -0.18, 0.2], [s * 0.58, -0.18, -0.05]], 0.04, 16, 8), mat(cols[7])));
    }
    // The mandible: a U-shaped body with a ramus rising on each side to the jaw joint.
    const jaw = [];
    for (const s of [-1, 1]) {
      jaw.push(tube([[s * 0.5, -0.22, -0.1], [s * 0.49, -0.55, -0.08], [s * 0.45, -0.8, 0.02], [s * 0.32, -0.9, 0.35], [0, -0.95, 0.62]], (t) => 0.08 + 0.03 * t, 30, 10));
      jaw.push(tube([[s * 0.46, -0.62, 0.02], [s * 0.42, -0.72, 0.1], [s * 0.3, -0.8, 0.36], [0, -0.84, 0.58]], 0.06, 24, 8));
      jaw.push(new THREE.SphereGeometry(0.085, 12, 8).translate(s * 0.5, -0.21, -0.1));
      jaw.push(tube([[s * 0.46, -0.65, 0.0], [s * 0.44, -0.42, 0.1], [s * 0.42, -0.3, 0.14]], 0.045, 10, 6));
    }
    part('mandible', M(merge(jaw), mat(0xe9dcc0)));
    const teeth = [];
    for (const [y, r] of [[-0.68, 0.4], [-0.77, 0.37]]) for (let i = 0; i < 14; i++) {
      const a = -1.25 + (i / 13) * 2.5;
      teeth.push([Math.sin(a) * r * 0.95, y, 0.2 + Math.cos(a) * r * 1.05, [0, a, 0], [1, 1, 1]]);
    }
    part('teeth', many(new THREE.BoxGeometry(0.075, 0.1, 0.07), mat(0xf6f1df), teeth));
    return g;
  };
})();
