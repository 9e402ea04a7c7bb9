// The "cpu_chip" model pack: a desktop processor taken apart in layers. At the bottom the
// green substrate with its gold pins; on it the silicon die, where the cores and the shared
// cache are, with small capacitors around it; above float the thermal paste and the metal heat
// spreader that normally sits over the die and passes its heat to the cooler.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.cpu_chip = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const gold = metal(0xd9b44a, 0.3, 0.5);
    part('substrate', box(1.8, 0.08, 1.8, mat(0x2f8050), 0, 0, 0), box(1.7, 0.01, 1.7, mat(0x3b9a60), 0, 0.045, 0));
    const N = 16;
    part('pins', many(new THREE.CylinderGeometry(0.012, 0.012, 0.12, 5), gold, N * N, (i, o) => o.position.set(-0.8 + (i % N) * (1.6 / (N - 1)), -0.1, -0.8 + Math.floor(i / N) * (1.6 / (N - 1)))));
    part('capacitors', many(new THREE.BoxGeometry(0.05, 0.03, 0.09), mat(0xc8955a), 24, (i, o) => { const s = i % 4, k = Math.floor(i / 4); const t = -0.6 + k * 0.24; const e = 0.72; o.position.set([t, e, t, -e][s], 0.06, [e, t, -e, t][s]); o.rotation.y = s % 2 ? Math.PI / 2 : 0; }));
    part('die', box(0.7, 0.05, 0.55, mat(0x5a6fa0), 0, 0.07, 0));
    part('cores', many(new THREE.BoxGeometry(0.14, 0.01, 0.2), mat(0x8fb0e8), 8, (i, o) => o.position.set(-0.27 + (i % 4) * 0.18, 0.1, i < 4 ? -0.13 : 0.13)));
    part('cache', box(0.66, 0.01, 0.04, mat(0xe3c46a), 0, 0.1, 0));
    part('thermal paste', box(0.62, 0.03, 0.48, mat(0xd6d9de, { opacity: 0.8 }), 0, 0.55, 0));
    // The integrated heat spreader: a nickel-plated lid with a raised rim on its underside.
    part('heat spreader', box(1.35, 0.07, 1.35, metal(0xc3c9d0, 0.3, 0.5), 0, 0.95, 0),
      box(1.35, 0.12, 0.08, metal(0xb0b7bf, 0.35, 0.5), 0, 0.86, 0.635), box(1.35, 0.12, 0.08, metal(0xb0b7bf, 0.35, 0.5), 0, 0.86, -0.635),
      box(0.08, 0.12, 1.35, metal(0xb0b7bf, 0.35, 0.5), 0.635, 0.86, 0), box(0.08, 0.12, 1.35, metal(0xb0b7bf, 0.35, 0.5), -0.635, 0.86, 0));
    part('alignment notch', mesh(new THREE.ConeGeometry(0.06, 0.005, 3), gold, -0.78, 0.05, 0.78));
    return g;
  };
})();
