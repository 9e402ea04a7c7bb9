// The "crane" model pack: a tower crane. A lattice mast on a concrete footing carries the
// slewing unit and the operator's cab; the long jib in front holds the trolley with the hoist
// rope and hook, the short counter-jib behind carries the counterweight, and tie bars from the
// tower top hold both arms up.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.crane = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const yellow = mat(0xf2c230), steel = mat(0x9aa2aa);
    part('footing', box(1.0, 0.25, 1.0, mat(0xa8a29a), 0, 0.125, 0));
    // Square lattice mast: four corner posts, a horizontal ring and a diagonal on each face per bay.
    const w = 0.2, H = 3.2, bays = 12, bh = H / bays, m = [];
    const c = [[-w, -w], [w, -w], [w, w], [-w, w]];
    for (let b = 0; b < bays; b++) {
      const y0 = 0.25 + b * bh, y1 = y0 + bh;
      for (let k = 0; k < 4; k++) {
        const [x0, z0] = c[k], [x1, z1] = c[(k + 1) % 4];
        m.push([[x0, y0, z0], [x0, y1, z0]], [[x0, y1, z0], [x1, y1, z1]], [[x0, y0, z0], [x1, y1, z1]]);
      }
    }
    const top = 0.25 + H;
    part('mast', struts(m, 0.018, yellow));
    part('slewing unit', cyl(0.3, 0.3, 0.14, mat(0x5d6b78), 0, top + 0.07, 0));
    part('operator cab', box(0.32, 0.3, 0.3, mat(0xe8e4da), 0.38, top - 0.05, 0.0), box(0.02, 0.2, 0.26, mat(0x7fc6e8, { opacity: 0.7 }), 0.55, top - 0.03, 0));
    // Jib (forward along +X) and counter-jib (back along -X): triangular lattice girders.
    const girder = (x0, x1, n, h) => {
      const s = [], y = top + 0.2, dz = 0.12;
      for (let i = 0; i < n; i++) {
        const a = x0 + ((x1 - x0) * i) / n, b = x0 + ((x1 - x0) * (i + 1)) / n;
        s.push([[a, y, -dz], [b, y, -dz]], [[a, y, dz], [b, y, dz]], [[a, y + h, 0], [b, y + h, 0]],
          [[a, y, -dz], [b, y + h, 0]], [[a, y, dz], [b, y + h, 0]], [[a, y, -dz], [a, y, dz]]);
      }
      return s;
    };
    part('jib', struts(girder(0.2, 4.2, 20, 0.22), 0.016, yellow));
    part('counter-jib', struts(girder(-0.2, -1.6, 6, 0.15), 0.018, yellow));
    part('counterweight', box(0.35, 0.4, 0.34, mat(0xb5ada2), -1.4, top + 0.05, 0), box(0.3, 0.4, 0.34, mat(0xa29a90), -1.05, top + 0.05, 0));
    // Tower top (apex) with tie bars to the jib and counter-jib.
    part('tower top', struts([[[-w, top + 0.2, -w], [0, top + 1.0, 0]], [[w, top + 0.2, w], [0, top + 1.0, 0]], [[-w, top + 0.2, w], [0, top + 1.0, 0]], [[w, top + 0.2, -w], [0, top + 1.0, 0]]], 0.025, yellow));
    part('tie bars', struts([[[0, top + 1.0, 0], [2.6, top + 0.42, 0]], [[0, top + 1.0, 0], [-1.5, top + 0.35, 0]]], 0.012, steel));
    const tx = 2.8;
    part('trolley', box(0.25, 0.08, 0.3, mat(0xd9482f), tx, top + 0.14, 0));
    part('hoist rope', struts([[[tx - 0.04, top + 0.1, 0], [tx - 0.04, 1.4, 0]], [[tx + 0.04, top + 0.1, 0], [tx + 0.04, 1.4, 0]]], 0.008, mat(0x3d4650)));
    part('hook', box(0.16, 0.16, 0.1, mat(0xd9482f), tx, 1.35, 0), tube([[tx, 1.27, 0], [tx, 1.12, 0], [tx + 0.08, 1.08, 0], [tx + 0.1, 1.17, 0]], 0.02, steel, 12, 6));
    part('load', box(0.5, 0.3, 0.3, mat(0x4d8fd0), tx, 0.85, 0), struts([[[tx, 1.08, 0], [tx - 0.22, 1.0, 0]], [[tx, 1.08, 0], [tx + 0.22, 1.0, 0]]], 0.006, mat(0x3d4650)));
    return g;
  };
})();
