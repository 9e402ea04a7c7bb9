// The "atom" model pack: a carbon atom in the shell picture: a nucleus of six protons and
// six neutrons, two electrons on the inner shell and four on the outer one.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.atom = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const nuc = new THREE.Group();
    part('nucleus', nuc);
    const pp = [], nn = [];
    const pts = [];
    for (let i = 0; i < 12; i++) {
      const y = 1 - (2 * (i + 0.5)) / 12, r = Math.sqrt(1 - y * y), a = i * 2.39996;
      pts.push([Math.cos(a) * r * 0.26, y * 0.26, Math.sin(a) * r * 0.26]);
    }
    pts.forEach((p, i) => (i % 2 ? nn : pp).push(p));
    const s = new THREE.SphereGeometry(0.17, 20, 14);
    part('protons', many(s, mat(0xe74c3c), pp), nuc);
    part('neutrons', many(s, mat(0x5d8aa8), nn), nuc);
    // Shells as thin rings at two tilts so the picture reads in three dimensions.
    const shell = (name, r, tilt, count, phase) => {
      const grp = new THREE.Group();
      const ring = M(new THREE.TorusGeometry(r, 0.018, 8, 128), mat(0x9fb3c8, { opacity: 0.8 }));
      ring.rotation.x = Math.PI / 2;
      grp.add(ring);
      grp.rotation.set(tilt[0], tilt[1], tilt[2]);
      part(name, grp);
      const list = [];
      for (let i = 0; i < count; i++) {
        const a = phase + (i / count) * Math.PI * 2;
        list.push(V(Math.cos(a) * r, 0, Math.sin(a) * r).applyEuler(grp.rotation));
      }
      return list;
    };
    const e1 = shell('inner shell', 1.0, [0.35, 0, 0.2], 2, 0.3);
    const e2 = shell('outer shell', 1.9, [-0.25, 0, -0.3], 4, 0.8);
    part('electrons', many(new THREE.SphereGeometry(0.11, 16, 12), mat(0x5dade2, { emissive: 0x1b4f72 }),
      e1.concat(e2).map((v) => [v.x, v.y, v.z])));
    part('electron cloud', M(new THREE.SphereGeometry(2.1, 32, 24), clear(mat(0x7fb3d5, { opacity: 0.08 }))));
    return g;
  };
})();
