// The "circuit_board" model pack: a small microcontroller board. Copper traces on the green
// board join the parts: the microcontroller in the middle, the crystal that sets its clock, the
// voltage regulator and the capacitors that smooth the supply from the USB connector, the
// resistors and LEDs, and pin headers along the edges for wires.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.circuit_board = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const gold = metal(0xd9b44a, 0.3, 0.5), W = 3.0, D = 2.0;
    part('board', box(W, 0.06, D, mat(0x2f8a52), 0, 0, 0));
    // Traces: straight runs in two directions, placed by a fixed pattern.
    const tr = [];
    for (let i = 0; i < 14; i++) tr.push([-1.3 + i * 0.2, 0.45 + (i % 3) * 0.12, 0.7, 0]);
    for (let i = 0; i < 10; i++) tr.push([0.5 + (i % 4) * 0.1, -0.5 + i * 0.1, 1.6 - (i % 3) * 0.3, 1]);
    for (let i = 0; i < 8; i++) tr.push([-0.9 + (i % 2) * 0.1, -0.7 + i * 0.12, 0.9, 1]);
    part('copper traces', many(new THREE.BoxGeometry(1, 0.005, 0.025), metal(0xd39a55, 0.35, 0.4), tr.length, (i, o) => {
      const [a, b, l, h] = tr[i];
      if (h) o.position.set(b, 0.033, a - 0.2); else o.position.set(a, 0.033, b - 0.5);
      if (!h) o.rotation.y = Math.PI / 2;
      o.scale.set(l, 1, 1);
    }));
    // The microcontroller: a square package with legs on all four sides.
    part('microcontroller', box(0.6, 0.08, 0.6, mat(0x3d434c), 0, 0.07, 0),
      many(new THREE.BoxGeometry(0.025, 0.015, 0.1), metal(0xc8cdd3, 0.3), 40, (i, o) => { const s = Math.floor(i / 10), t = -0.22 + (i % 10) * 0.049; o.position.set([t, 0.34, t, -0.34][s], 0.04, [0.34, t, -0.34, t][s]); o.rotation.y = s % 2 ? Math.PI / 2 : 0; }));
    part('crystal oscillator', box(0.3, 0.1, 0.13, metal(0xd0d5da, 0.3), 0.6, 0.08, 0.55));
    part('USB connector', box(0.45, 0.2, 0.5, metal(0xc0c7ce, 0.3), -1.3, 0.13, 0));
    part('voltage regulator', box(0.25, 0.3, 0.1, mat(0x3d434c), -0.75, 0.18, -0.6), box(0.25, 0.2, 0.03, metal(0xc0c7ce, 0.3), -0.75, 0.3, -0.67));
    part('capacitors', many(new THREE.CylinderGeometry(0.1, 0.1, 0.32, 14), mat(0x3f6fc0), 3, (i, o) => o.position.set(-0.75 + i * 0.28 - 0.28, 0.19, -0.15)),
      many(new THREE.BoxGeometry(0.08, 0.04, 0.05), mat(0xc8955a), 6, (i, o) => o.position.set(0.45 + (i % 3) * 0.15, 0.05, -0.45 - Math.floor(i / 3) * 0.15)));
    part('resistors', many(new THREE.CylinderGeometry(0.04, 0.04, 0.22, 10), mat(0xd9c39a), 4, (i, o) => { o.position.set(1.1, 0.07, -0.3 + i * 0.18); o.rotation.z = Math.PI / 2; }),
      many(new THREE.CylinderGeometry(0.042, 0.042, 0.025, 10), mat(0xc0392b), 8, (i, o) => { o.position.set(1.05 + (i % 2) * 0.08, 0.07, -0.3 + Math.floor(i / 2) * 0.18); o.rotation.z = Math.PI / 2; }));
    part('LEDs', many(new THREE.SphereGeometry(0.06, 10, 8), mat(0xff5a4a, { emissive: 0xa02010 }), 2, (i, o) => o.position.set(1.3, 0.09, 0.45 + i * 0.2)),
      many(new THREE.SphereGeometry(0.06, 10, 8), mat(0x4ae07a, { emissive: 0x10a030 }), 1, (i, o) => o.position.set(1.3, 0.09, 0.25)));
    part('pin headers', box(2.0, 0.1, 0.1, mat(0x454c56), 0.2, 0.08, 0.88), box(2.0, 0.1, 0.1, mat(0x454c56), 0.2, 0.08, -0.88),
      many(new THREE.BoxGeometry(0.025, 0.25, 0.025), gold, 40, (i, o) => o.position.set(-0.75 + (i % 20) * 0.1, 0.2, i < 20 ? 0.88 : -0.88)));
    part('mounting holes', many(new THREE.TorusGeometry(0.07, 0.025, 6, 16), metal(0xc8cdd3, 0.3), 4, (i, o) => { o.position.set(i % 2 ? 1.35 : -1.35, 0.035, i < 2 ? 0.85 : -0.85); o.rotation.x = Math.PI / 2; }));
    return g;
  };
})();
