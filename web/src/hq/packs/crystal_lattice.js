// The "crystal_lattice" model pack: a block of rock salt (sodium chloride), sodium and
// chloride ions alternating on a cubic grid, held by ionic bonds, with one unit cell marked.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.crystal_lattice = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const n = 4, a = 0.9, o = ((n - 1) * a) / 2;
    const na = [], cl = [], bx = [], by = [], bz = [];
    for (let i = 0; i < n; i++) for (let j = 0; j < n; j++) for (let k = 0; k < n; k++) {
      const p = [i * a - o, j * a - o, k * a - o];
      ((i + j + k) % 2 ? na : cl).push(p);
      if (i < n - 1) bx.push([p[0] + a / 2, p[1], p[2], [0, 0, Math.PI / 2]]);
      if (j < n - 1) by.push([p[0], p[1] + a / 2, p[2]]);
      if (k < n - 1) bz.push([p[0], p[1], p[2] + a / 2, [Math.PI / 2, 0, 0]]);
    }
    part('sodium ions', many(new THREE.SphereGeometry(0.17, 18, 12), mat(0x9b59b6), na));
    part('chloride ions', many(new THREE.SphereGeometry(0.3, 20, 14), mat(0x2ecc71), cl));
    part('ionic bonds', many(new THREE.CylinderGeometry(0.035, 0.035, a, 8), mat(0xbfc9ca), bx.concat(by, bz)));
    // The unit cell: the cube spanning two spacings from one corner, drawn as yellow edges.
    const cell = new THREE.Group();
    part('unit cell', cell);
    const c0 = -o - 0.02, c1 = -o + 2 * a + 0.02, m = mat(0xf4d03f), L = c1 - c0;
    for (const u of [c0, c1]) for (const v of [c0, c1]) {
      cell.add(at(M(new THREE.BoxGeometry(L, 0.05, 0.05), m), (c0 + c1) / 2, u, v));
      cell.add(at(M(new THREE.BoxGeometry(0.05, L, 0.05), m), u, (c0 + c1) / 2, v));
      cell.add(at(M(new THREE.BoxGeometry(0.05, 0.05, L), m), u, v, (c0 + c1) / 2));
    }
    cell.position.set(a, 0, a);
    return g;
  };
})();
