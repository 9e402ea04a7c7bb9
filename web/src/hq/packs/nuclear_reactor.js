// The "nuclear_reactor" model pack: a pressurised-water reactor in a cut-away containment.
// The steel pressure vessel is drawn see-through so the core of fuel assemblies, the control
// rods lowered into it from the drives on the vessel head, and the coolant water show; the hot
// leg carries water to the steam generator and the pump returns it through the cold leg.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.nuclear_reactor = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const steel = metal(0x9aa4ae, 0.45);
    const vx = -0.9;
    // Pressure vessel: a capsule of thick steel, drawn translucent.
    const vessel = [[0, -1.25], [0.35, -1.2], [0.55, -1.0], [0.6, -0.7], [0.6, 0.7], [0.62, 0.78], [0.62, 0.86], [0.55, 0.9], [0.45, 1.12], [0.25, 1.24], [0, 1.28]];
    part('pressure vessel', lathe(vessel, glass(0xb8c4d0, 0.28), 40, vx, 0, 0),
      mesh(new THREE.TorusGeometry(0.63, 0.05, 8, 40), steel, vx, 0.82, 0, Math.PI / 2));
    part('coolant water', cyl(0.54, 0.54, 1.5, glass(0x3d8fd6, 0.3), vx, -0.1, 0));
    // Core: a square of fuel assemblies with the corners left out, as in a real core map.
    const fuel = [];
    for (let i = -3; i <= 3; i++) for (let j = -3; j <= 3; j++) if (Math.abs(i) + Math.abs(j) < 5) fuel.push([i, j]);
    part('reactor core', cyl(0.5, 0.5, 0.06, steel, vx, -0.67, 0), cyl(0.5, 0.5, 0.04, steel, vx, 0.25, 0));
    part('fuel assemblies', many(new THREE.BoxGeometry(0.11, 0.86, 0.11), mat(0xe8a33d, { emissive: 0x3a1a00 }), fuel.length, (i, o) => o.position.set(vx + fuel[i][0] * 0.125, -0.22, fuel[i][1] * 0.125)));
    // Control rods drop into the gaps between assemblies; they are half withdrawn.
    const rods = [];
    for (let i = -2; i <= 2; i += 2) for (let j = -2; j <= 2; j += 2) rods.push([i + 0.5, j + 0.5]);
    part('control rods', many(new THREE.CylinderGeometry(0.025, 0.025, 1.45, 8), metal(0x5c6773, 0.35), rods.length, (i, o) => o.position.set(vx + rods[i][0] * 0.125, 0.3, rods[i][1] * 0.125)));
    part('control rod drives', many(new THREE.CylinderGeometry(0.045, 0.045, 0.55, 10), mat(0xc9cdd2), rods.length, (i, o) => o.position.set(vx + rods[i][0] * 0.125, 1.45, rods[i][1] * 0.125)));
    // Steam generator: a tall vessel, hot water in the U-tubes boils the feedwater around them.
    const sx = 1.15;
    const sg = [[0, -1.1], [0.3, -1.05], [0.36, -0.9], [0.36, 0.3], [0.5, 0.55], [0.5, 1.4], [0.35, 1.62], [0, 1.68]];
    part('steam generator', lathe(sg, mat(0x6f9fc4), 32, sx, 0, 0),
      tube([[sx, 1.6, 0], [sx, 2.0, 0], [sx + 0.6, 2.0, 0]], 0.09, mat(0xe8e2d4), 12, 8));
    const hot = mat(0xd9483b), cold = mat(0x3b78d9);
    part('hot leg', tube([[vx + 0.55, 0.5, 0], [0, 0.5, 0], [sx - 0.1, -0.3, 0], [sx, -0.95, 0]], 0.1, hot, 32, 12));
    part('cold leg', tube([[sx + 0.05, -1.0, 0.1], [sx - 0.2, -1.1, 0.6], [0.2, -1.0, 0.7], [vx + 0.9, 0.3, 0.5], [vx + 0.52, 0.4, 0.25]], 0.1, cold, 40, 12));
    part('coolant pump', cyl(0.2, 0.2, 0.45, mat(0x5aa469), 0.2, -0.85, 0.7), cyl(0.14, 0.14, 0.35, mat(0x7dbf8b), 0.2, -0.45, 0.7));
    part('pressurizer', lathe([[0, -0.5], [0.18, -0.45], [0.2, -0.3], [0.2, 0.4], [0.16, 0.52], [0, 0.56]], mat(0xd7b95f), 24, 0.1, 1.3, -0.55),
      tube([[0.1, 0.8, -0.55], [0.1, 0.55, -0.3], [0.05, 0.5, 0]], 0.04, hot, 12, 6));
    // Containment: a concrete cylinder and dome, only its back half drawn.
    const concrete = new THREE.MeshStandardMaterial({ color: 0xbdb6a8, roughness: 0.85, side: THREE.DoubleSide });
    part('containment building',
      mesh(new THREE.CylinderGeometry(1.85, 1.85, 2.6, 40, 1, true, Math.PI / 2, Math.PI), concrete, 0, -0.2, 0),
      mesh(new THREE.SphereGeometry(1.85, 40, 12, Math.PI, Math.PI, 0, Math.PI / 2), concrete, 0, 1.1, 0),
      cyl(1.95, 1.95, 0.15, mat(0x8f887c), 0, -1.55, 0));
    return g;
  };
})();
