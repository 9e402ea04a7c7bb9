// The "thermal_plant" model pack: a coal-fired power station in miniature. Coal rides the
// conveyor up to the boiler; steam runs to the turbine, which turns the generator; the
// condenser turns the spent steam back to water with the cooling tower's water, flue gas leaves
// by the chimney, and the transformer steps the power up for the grid.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.thermal_plant = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    part('ground', box(6, 0.08, 3.4, mat(0x6b7d5a), 0, -0.04, 0));
    // Coal yard and conveyor: a heap and a sloping belt to the top of the boiler.
    part('coal yard', mesh(new THREE.ConeGeometry(0.45, 0.4, 16), mat(0x4a4644), -2.5, 0.2, 0.6));
    const belt = [[-2.3, 0.2, 0.6], [-1.45, 1.9, 0.6]];
    part('coal conveyor', struts([belt], 0.07, mat(0x8a7f72), 8), struts([[[-2.3, 0.3, 0.6], [-2.3, 0, 0.6]], [[-1.9, 1.0, 0.6], [-1.9, 0, 0.6]], [[-1.5, 1.8, 0.6], [-1.5, 0, 0.6]]], 0.025, mat(0x9a9a9a)));
    // Boiler house: tall box, cut open at the front to show the furnace and water-wall tubes.
    const bw = mat(0xc8b28a);
    part('boiler', box(1.1, 2.4, 1.0, bw, -1.0, 1.2, -0.15), box(0.9, 0.2, 0.2, bw, -1.0, 0.1, 0.4));
    part('furnace', box(0.7, 1.0, 0.05, mat(0xff7a2a, { emissive: 0xb83a00 }), -1.0, 0.8, 0.36),
      many(new THREE.CylinderGeometry(0.02, 0.02, 1.6, 6), mat(0xb7c0c8), 8, (i, o) => o.position.set(-1.32 + i * 0.09, 1.45, 0.38)));
    // Steam pipe to the turbine hall.
    part('steam pipe', tube([[-0.6, 2.1, 0.1], [-0.1, 2.1, 0.3], [0.2, 1.0, 0.5], [0.45, 0.55, 0.55]], 0.07, mat(0xd94a3a), 30, 8));
    // Turbine: a row of casings growing in size from high pressure to low pressure.
    const tm = mat(0x5b8fc7);
    part('steam turbine', cyl(0.22, 0.28, 0.5, tm, 0.7, 0.45, 0.55, 0, 0, Math.PI / 2), cyl(0.3, 0.38, 0.6, tm, 1.25, 0.45, 0.55, 0, 0, Math.PI / 2),
      cyl(0.05, 0.05, 2.4, metal(0xaab2ba), 1.35, 0.45, 0.55, 0, 0, Math.PI / 2));
    part('generator', cyl(0.3, 0.3, 0.7, mat(0x5aa06a), 2.05, 0.45, 0.55, 0, 0, Math.PI / 2));
    part('condenser', box(0.8, 0.35, 0.6, mat(0x7bb5c9), 1.0, 0.17, 0.55));
    // Cooling tower: the hyperboloid shell, with the warm-water pipe from the condenser.
    const ct = [];
    for (let i = 0; i <= 12; i++) { const t = i / 12; ct.push([0.62 - 0.62 * 0.45 * Math.sin(t * Math.PI * 0.85), t * 2.0]); }
    part('cooling tower', lathe(ct, new THREE.MeshStandardMaterial({ color: 0xd8d2c6, roughness: 0.8, side: THREE.DoubleSide }), 36, 1.7, 0, -0.9),
      tube([[1.0, 0.2, 0.55], [1.3, 0.3, -0.2], [1.7, 0.2, -0.9]], 0.05, mat(0x3f86c8), 16, 6));
    // Chimney, in red and white bands.
    const ch = new THREE.Group();
    for (let i = 0; i < 6; i++) ch.add(cyl(0.16 - i * 0.01, 0.17 - i * 0.01, 0.55, mat(i % 2 ? 0xd23c32 : 0xefefef), -0.1, 0.27 + i * 0.55, -1.1));
    part('chimney', ch, tube([[-0.5, 1.8, -0.4], [-0.3, 1.0, -1.0], [-0.1, 0.6, -1.1]], 0.06, mat(0x8d8d8d), 12, 6));
    part('transformer', box(0.4, 0.35, 0.3, mat(0xa0a86e), 2.6, 0.17, 0.55), many(new THREE.CylinderGeometry(0.025, 0.04, 0.3, 8), mat(0xc7833a), 3, (i, o) => o.position.set(2.5 + i * 0.1, 0.5, 0.55)));
    g.scale.setScalar(0.8);
    return g;
  };
})();
