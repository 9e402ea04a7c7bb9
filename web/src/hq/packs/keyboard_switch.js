// The "keyboard_switch" model pack: a mechanical keyboard switch pulled apart from top to
// bottom. Pressing the keycap pushes the cross-shaped stem down against the spring; the stem's
// legs let the two metal contact leaves touch, closing the circuit; the pins carry it to the
// circuit board. The housing halves are see-through.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.keyboard_switch = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const gold = metal(0xd9b44a, 0.3, 0.5);
    part('keycap', lathe([[0, 3.7], [0.62, 3.66], [0.78, 3.2], [0.74, 3.14], [0, 3.2]], mat(0xa9c2dc), 4, 0, 0, 0, 0, Math.PI / 4, 0),
      mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.3, 12), mat(0xd8d0bc), 0, 3.05, 0));
    // Stem: a cross on top for the keycap, a body, and two legs that press the contacts apart.
    part('stem', box(0.3, 0.3, 0.09, mat(0xd9362e), 0, 2.55, 0), box(0.09, 0.3, 0.3, mat(0xd9362e), 0, 2.55, 0), box(0.5, 0.35, 0.5, mat(0xd9362e), 0, 2.25, 0),
      box(0.08, 0.35, 0.1, mat(0xd9362e), 0.18, 1.92, 0.2), cyl(0.08, 0.08, 0.3, mat(0xd9362e), 0, 1.95, 0));
    part('top housing', box(1.2, 0.45, 1.2, glass(0xb8c8d8, 0.35), 0, 1.55, 0), box(0.56, 0.02, 0.56, mat(0x9fb0c0), 0, 1.79, 0));
    // The spring, a helix between stem and bottom housing.
    const sp = [];
    for (let i = 0; i <= 200; i++) { const t = i / 200, a = t * Math.PI * 2 * 10; sp.push([0.18 * Math.cos(a), 0.7 + t * 0.6, 0.18 * Math.sin(a)]); }
    part('spring', tube(sp, 0.015, metal(0xd5dade, 0.25, 0.5), 400, 5));
    part('bottom housing', box(1.2, 0.4, 1.2, glass(0x8fa0b4, 0.45), 0, 0.35, 0), cyl(0.13, 0.13, 0.45, mat(0x7f8c9c), 0, 0.05, 0));
    part('contact leaves', box(0.03, 0.3, 0.22, metal(0xe0a850, 0.3, 0.5), 0.32, 0.4, 0.22), box(0.03, 0.28, 0.22, metal(0xe0a850, 0.3, 0.5), 0.4, 0.38, 0.22, 0, 0, 0.12));
    part('pins', cyl(0.025, 0.025, 0.45, gold, 0.36, -0.05, 0.22), cyl(0.025, 0.025, 0.45, gold, -0.3, -0.05, -0.35));
    part('circuit board', box(1.8, 0.06, 1.8, mat(0x2f8050), 0, -0.45, 0), cyl(0.07, 0.07, 0.062, metal(0xd9b44a, 0.3, 0.5), 0.36, -0.45, 0.22), cyl(0.07, 0.07, 0.062, metal(0xd9b44a, 0.3, 0.5), -0.3, -0.45, -0.35));
    return g;
  };
})();
