// The "water_tank" model pack: an elevated overhead water tank of the kind that supplies a
// town or a housing colony. Pumped water rises in the inlet pipe and fills the tank, drawn cut
// open so the water shows; height gives the pressure that pushes it down the outlet pipe to the
// taps; the overflow pipe drains any excess. Columns and ring beams carry the weight to the
// foundation.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.water_tank = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const conc = mat(0xc7c0b2), pipeM = mat(0x4a86c6), cut = { side: THREE.DoubleSide };
    const R = 1.0, base = 2.4, n = 8, rc = 0.72;
    part('foundation', cyl(1.05, 1.1, 0.15, mat(0x9c958a), 0, 0.075, 0));
    part('columns', many(new THREE.CylinderGeometry(0.07, 0.08, base, 12), conc, n, (i, o) => { const a = (i / n) * Math.PI * 2; o.position.set(rc * Math.cos(a), base / 2 + 0.1, rc * Math.sin(a)); }));
    const rb = [];
    for (const y of [0.9, 1.7]) for (let i = 0; i < n; i++) { const a = (i / n) * Math.PI * 2, b = ((i + 1) / n) * Math.PI * 2; rb.push([[rc * Math.cos(a), y, rc * Math.sin(a)], [rc * Math.cos(b), y, rc * Math.sin(b)]]); }
    part('bracing beams', struts(rb, 0.045, mat(0xb3ab9c), 4));
    // Tank: the back three quarters drawn, so the front is open to show the water.
    const tm = new THREE.MeshStandardMaterial({ color: 0xd9d2c3, roughness: 0.8, ...cut });
    const shell = [[0.0, base + 0.2], [rc + 0.1, base + 0.1], [R, base + 0.45], [R, base + 1.35]];
    part('tank wall', mesh(new THREE.LatheGeometry(v2(shell), 40, Math.PI / 2, Math.PI * 1.5), tm), mesh(new THREE.TorusGeometry(R, 0.05, 8, 40), conc, 0, base + 1.35, 0, Math.PI / 2));
    // The roof: a shallow spherical cap whose rim sits on the wall's top ring.
    const Rs = R / Math.sin(0.9), cy = base + 1.35 - Rs * Math.cos(0.9);
    part('roof dome', mesh(new THREE.SphereGeometry(Rs, 40, 8, Math.PI, Math.PI * 1.5, 0, 0.9), tm, 0, cy, 0));
    part('water', mesh(new THREE.LatheGeometry(v2([[0, base + 0.21], [rc + 0.08, base + 0.12], [R - 0.03, base + 0.46], [R - 0.03, base + 1.15], [0, base + 1.15]]), 40), mat(0x3a8fe0, { opacity: 0.75 })));
    part('manhole', cyl(0.14, 0.14, 0.06, mat(0x7b8590), -0.3, cy + Math.sqrt(Rs * Rs - 0.18) + 0.01, -0.3, -0.24, 0, 0.24));
    // Pipes run up and down beside one column.
    part('inlet pipe', tube([[0.35, 0.1, 0.55], [0.35, base + 0.3, 0.55], [0.35, base + 1.6, 0.3], [0.2, base + 1.5, 0.1]], 0.045, pipeM, 40, 8));
    part('outlet pipe', tube([[-0.15, base + 0.2, 0.1], [-0.2, base - 0.2, 0.2], [-0.35, 0.1, 0.55]], 0.045, mat(0x5aa66a), 30, 8));
    part('overflow pipe', tube([[-0.6, base + 1.25, -0.65], [-0.95, base + 1.1, -0.3], [-0.95, 0.1, -0.35]], 0.03, mat(0xe0a33a), 40, 6));
    part('ladder', struts([[[0.9, 0.15, 0.1], [0.9, base + 0.4, 0.1]], [[0.9, 0.15, -0.12], [0.9, base + 0.4, -0.12]]], 0.012, mat(0x9aa3ac)),
      many(new THREE.CylinderGeometry(0.008, 0.008, 0.22, 4), mat(0x9aa3ac), 22, (i, o) => { o.position.set(0.9, 0.3 + i * 0.11, -0.01); o.rotation.x = Math.PI / 2; }));
    return g;
  };
})();
