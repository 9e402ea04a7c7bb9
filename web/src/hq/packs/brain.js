// The "brain" model pack: the human brain from the side and above: the two cerebral
// hemispheres with their folds, each cut into its four lobes, the cerebellum below them at
// the back, and the brain stem running down into the spinal cord.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.brain = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    // One hemisphere; s is +1 for the left (x > 0) and -1 for the right.
    const hemi = (s) => {
      const geo = ball(30, (v) => {
        const n = Math.sin(11 * v.x + 3 * Math.sin(9 * v.z)) + Math.sin(10 * v.y + 3 * Math.sin(8 * v.x + 1)) + Math.sin(12 * v.z + 3 * Math.sin(10 * v.y));
        const r = 1.012 - 0.05 * Math.exp(-6 * n * n);
        let x = v.x * s < 0 ? v.x * 0.3 : v.x * 0.62, y = v.y * 0.74, z = v.z * 1.05;
        // The underside is flatter, except where the temporal lobe hangs down.
        const temp = Math.exp(-Math.pow((z - 0.1) / 0.45, 2));
        if (y < 0) y *= 0.55 + 0.35 * temp;
        v.set((x + s * 0.28) * r, y * r, z * r);
      });
      return geo;
    };
    // The lobes: the central sulcus slants forward going down, the lateral fissure rises
    // going back, the occipital lobe is the back pole.
    const pick = (s) => (c) => {
      const x = c.x * s, y = c.y, z = c.z;
      if (z < -0.68 + 0.12 * y) return 3;
      if (y < -0.2 + 0.39 * (0.5 - z) && z < 0.62 && x > 0.08) return 2;
      if (z > 0.15 - 0.42 * y) return 0;
      return 1;
    };
    const lobes = ['frontal lobe', 'parietal lobe', 'temporal lobe', 'occipital lobe'].map((n) => part(n, new THREE.Group()));
    const cols = [0xe57f8f, 0x6fa8dc, 0x8fcf7f, 0xf0c05a];
    for (const s of [-1, 1]) split(hemi(s), 4, pick(s)).forEach((geo, i) => lobes[i].add(M(geo, mat(cols[i]))));
    // The cerebellum: two rounded halves with fine horizontal folds.
    const cb = part('cerebellum', M(ball(16, (v) => {
      const r = 1 + 0.025 * Math.sin(v.y * 40);
      v.multiply(V(0.68, 0.3, 0.42)).multiplyScalar(r);
      v.y -= 0.06 * Math.exp(-v.x * v.x * 40);
    }), mat(0xb58ad6)));
    at(cb, 0, -0.42, -0.6);
    const bs = new THREE.Group();
    part('brain stem', bs);
    const sm = mat(0xe0a46f);
    bs.add(M(tube([[0, 0.05, -0.05], [0, -0.35, -0.15], [0, -0.65, -0.26], [0, -0.85, -0.32]], (t) => 0.21 - 0.07 * t, 24, 14), sm));
    bs.add(at(M(new THREE.SphereGeometry(0.22, 20, 14).scale(1, 0.8, 0.85), sm), 0, -0.42, -0.1));
    part('spinal cord', M(tube([[0, -0.8, -0.31], [0, -1.05, -0.36], [0, -1.3, -0.4]], 0.12, 16, 12), mat(0xf2cf8a)));
    // Turned so that the usual three-quarter views show one side with all four lobes.
    g.rotation.y = -Math.PI / 4;
    return g;
  };
})();
