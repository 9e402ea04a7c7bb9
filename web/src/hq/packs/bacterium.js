// The "bacterium" model pack: a rod-shaped bacterium cut open along its front, showing its
// layers, the nucleoid, plasmids and ribosomes, with pili and a flagellum outside.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bacterium = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const L = 1.6, Rr = 0.7;
    // A capsule outline (half length L, radius r) for the lathe, from pole to pole.
    const outline = (r) => {
      const p = [];
      for (let i = 0; i <= 10; i++) { const a = -Math.PI / 2 + (i / 10) * Math.PI / 2; p.push([Math.cos(a) * r, -L + Math.sin(a) * r]); }
      for (let i = 0; i <= 10; i++) { const a = (i / 10) * Math.PI / 2; p.push([Math.cos(a) * r, L + Math.sin(a) * r]); }
      p[0][0] = 0.0001; p[p.length - 1][0] = 0.0001;
      return p;
    };
    const cell = new THREE.Group();
    g.add(cell);
    cell.rotation.z = Math.PI / 2;
    const layer = (name, r, m) => part(name, M(lathe(outline(r), 48, Math.PI * 0.3, Math.PI * 1.4), two(m)), cell);
    layer('capsule', Rr + 0.14, clear(mat(0x9ad1a0, { opacity: 0.35 })));
    layer('cell wall', Rr + 0.06, mat(0x4f9d69));
    layer('cell membrane', Rr, mat(0xe0b04a));
    part('cytoplasm', M(lathe(outline(Rr - 0.03), 32), clear(mat(0xbfe3e8, { opacity: 0.3 }))), cell);
    // The nucleoid: a tangle of DNA in the middle.
    const knot = [];
    for (let i = 0; i <= 160; i++) {
      const t = i / 160 * Math.PI * 2;
      knot.push([0.3 * Math.sin(3 * t) + 0.1 * Math.cos(7 * t), 0.8 * Math.sin(2 * t), 0.3 * Math.cos(3 * t) + 0.1 * Math.sin(5 * t)]);
    }
    part('nucleoid', M(tube(knot, 0.035, 400, 6), mat(0x8e44ad)), cell);
    const pl = new THREE.Group();
    [[0.25, 1.2, 0.2], [-0.3, -1.15, 0.15], [0.1, -0.6, 0.45]].forEach((p, i) => {
      const t = at(M(new THREE.TorusGeometry(0.14, 0.025, 8, 28), mat(0xe74c3c)), p[0], p[1], p[2]);
      t.rotation.set(i, i * 0.7, 0);
      pl.add(t);
    });
    part('plasmids', pl, cell);
    const rib = [];
    for (let i = 0; i < 140; i++) {
      const y = (rnd() * 2 - 1) * (L + 0.3), a = rnd() * Math.PI * 2, r = Math.sqrt(rnd()) * (Math.abs(y) > L ? 0.35 : 0.58);
      rib.push([Math.cos(a) * r, y, Math.sin(a) * r]);
    }
    part('ribosomes', many(new THREE.IcosahedronGeometry(0.04, 0), mat(0x2e86c1), rib), cell);
    // Pili: short straight hairs; the flagellum: a long helix from one pole.
    const hairs = [], q = new THREE.Quaternion(), e = new THREE.Euler();
    for (let i = 0; i < 40; i++) {
      const y = (rnd() * 2 - 1) * L, a = Math.PI * 0.3 + rnd() * Math.PI * 1.4;
      const d = V(Math.sin(a), 0, Math.cos(a));
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      const r = Rr + 0.14 + 0.16;
      hairs.push([d.x * r, y, d.z * r, [e.x, e.y, e.z]]);
    }
    part('pili', many(new THREE.CylinderGeometry(0.012, 0.012, 0.34, 5), mat(0xd4ac0d), hairs), cell);
    const fl = [];
    for (let i = 0; i <= 60; i++) {
      const t = i / 60;
      fl.push([0.18 * Math.sin(t * Math.PI * 6) * t * 2, -L - Rr - 0.1 - t * 2.4, 0.18 * Math.cos(t * Math.PI * 6) * t * 2]);
    }
    part('flagellum', M(tube(fl, 0.03, 200, 6), mat(0xcd6155)), cell);
    return g;
  };
})();
