// The "plant_cell" model pack: a plant cell opened at the front, its wall and membrane
// round a large central vacuole, the nucleus, chloroplasts and the other organelles.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.plant_cell = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const W = 3.2, H = 2.2, D = 1.8, t = 0.1;
    // The wall: a box with its front face left off so the inside shows.
    const wall = new THREE.Group();
    part('cell wall', wall);
    const wm = mat(0x4e9a3a);
    const slab = (w, h, d, x, y, z, parent, m) => parent.add(at(M(new THREE.BoxGeometry(w, h, d), m), x, y, z));
    slab(W + 2 * t, H + 2 * t, t, 0, 0, -D / 2 - t / 2, wall, wm);
    for (const s of [-1, 1]) {
      slab(t, H + 2 * t, D + t, s * (W / 2 + t / 2), 0, -t / 2, wall, wm);
      slab(W, t, D + t, 0, s * (H / 2 + t / 2), -t / 2, wall, wm);
    }
    const mem = new THREE.Group();
    part('cell membrane', mem);
    const mm = mat(0xe3c565);
    const e = 0.03;
    slab(W, H, e, 0, 0, -D / 2 + e / 2, mem, mm);
    for (const s of [-1, 1]) {
      slab(e, H, D, s * (W / 2 - e / 2), 0, 0, mem, mm);
      slab(W, e, D, 0, s * (H / 2 - e / 2), 0, mem, mm);
    }
    part('cytoplasm', M(new THREE.BoxGeometry(W - 0.08, H - 0.08, D - 0.1), clear(mat(0xcfe8d0, { opacity: 0.18 }))));
    // The central vacuole fills most of the cell.
    part('central vacuole', at(M(ball(4, (v) => { v.multiply(V(0.95, 0.68, 0.6)); v.x += 0.06 * Math.sin(v.y * 6); }), mat(0x7fb8e6, { opacity: 0.8 })), 0.48, 0.05, -0.1));
    part('nucleus', at(M(new THREE.SphereGeometry(0.42, 32, 22), mat(0x8e5ea2)), -0.95, 0.35, 0.25));
    part('nucleolus', at(M(new THREE.SphereGeometry(0.15, 20, 14), mat(0xd35d7f)), -0.92, 0.4, 0.6));
    // Chloroplasts: green lozenges round the edges, with stacks (grana) inside each.
    const spots = [[-1.2, -0.7], [-0.5, -0.85], [0.3, -0.85], [1.1, -0.8], [1.35, 0.2], [1.3, 0.8], [0.5, 0.85], [-0.3, 0.9], [-1.35, -0.15]];
    const cl = [], gr = [];
    spots.forEach((p, i) => {
      const z = 0.35 + (i % 3) * 0.15, a = rnd() * Math.PI;
      cl.push([p[0], p[1], z, [0, 0, a], [1, 0.55, 0.5]]);
      for (let k = -1; k <= 1; k++) gr.push([p[0] + Math.cos(a) * k * 0.13, p[1] + Math.sin(a) * k * 0.13, z + 0.1, [Math.PI / 2, 0, 0], 1]);
    });
    const cg = new THREE.Group();
    part('chloroplasts', cg);
    cg.add(many(new THREE.SphereGeometry(0.26, 20, 14), mat(0x3fae3f), cl));
    cg.add(many(new THREE.CylinderGeometry(0.055, 0.055, 0.08, 12), mat(0x1e7a2a), gr));
    const mi = [];
    [[-0.6, 0.1], [0.9, -0.35], [-1.3, 0.85], [0.05, -0.5]].forEach((p, i) => mi.push([p[0], p[1], 0.6, [0, 0, i * 0.9], [1, 0.5, 0.5]]));
    part('mitochondria', many(new THREE.CapsuleGeometry(0.08, 0.2, 4, 12).rotateZ(Math.PI / 2), mat(0xe67e22), mi));
    // Golgi apparatus: a stack of curved flat sacs; endoplasmic reticulum: folds by the nucleus.
    const go = [];
    for (let k = 0; k < 4; k++) go.push(new THREE.TorusGeometry(0.28 - k * 0.03, 0.03, 6, 20, Math.PI * 0.8).scale(1, 1, 0.5).translate(0, k * 0.07, 0));
    const golgi = part('Golgi apparatus', M(merge(go), mat(0xe84393)));
    golgi.rotation.set(Math.PI / 2.5, 0, 0.3);
    at(golgi, 0.75, -0.45, 0.65);
    const er = [];
    for (let k = 0; k < 3; k++) {
      const r = 0.5 + k * 0.08, pts = [];
      for (let i = 0; i <= 24; i++) {
        const a = -2.5 + (i / 24) * 2.9;
        pts.push([Math.cos(a) * r + 0.03 * Math.sin(i * 2), Math.sin(a) * r * 0.9 + 0.03 * Math.cos(i * 3), 0.04 * Math.sin(i)]);
      }
      er.push(tube(pts, 0.025, 60, 6));
    }
    const erm = part('endoplasmic reticulum', M(merge(er), mat(0x5b8def)));
    at(erm, -0.95, 0.35, 0.25);
    const rb = [];
    for (let i = 0; i < 80; i++) rb.push([(rnd() - 0.5) * (W - 0.4), (rnd() - 0.5) * (H - 0.4), 0.55 + rnd() * 0.3]);
    part('ribosomes', many(new THREE.IcosahedronGeometry(0.025, 0), mat(0x2c3e91), rb));
    return g;
  };
})();
