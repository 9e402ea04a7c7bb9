// The "ceiling_fan" model pack: a three-blade ceiling fan as it hangs in an Indian home. The
// canopy covers the ceiling hook and the capacitor; the downrod carries the motor, whose
// housing is drawn see-through: the fixed stator with its copper windings sits inside the
// rotor, the outer shell that turns and carries the blade brackets and blades.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.ceiling_fan = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const body = mat(0xe9e4d8), brown = mat(0x8a5a3a), copper = metal(0xc8783e, 0.35, 0.4);
    part('ceiling mount', box(0.5, 0.04, 0.5, mat(0xcfcac0), 0, 2.02, 0), tube([[0, 2.0, 0], [0, 1.9, 0.04], [0.04, 1.86, 0], [0, 1.88, -0.04]], 0.012, metal(0xa0a8b0), 12, 6));
    part('canopy', lathe([[0.04, 1.68], [0.1, 1.7], [0.16, 1.8], [0.17, 1.98], [0, 1.99]], body, 24));
    part('downrod', cyl(0.025, 0.025, 1.0, metal(0xd0d4d8, 0.3), 0, 1.18, 0));
    part('motor housing', lathe([[0.06, 0.72], [0.2, 0.7], [0.36, 0.62], [0.4, 0.52], [0.38, 0.42], [0.24, 0.36], [0, 0.35]], glass(0xe9e4d8, 0.35), 40), cyl(0.07, 0.09, 0.08, body, 0, 0.7, 0));
    // Inside: the stator core with its copper coils around the fixed shaft.
    part('stator', cyl(0.22, 0.22, 0.12, metal(0x8c96a2, 0.4), 0, 0.53, 0),
      many(new THREE.BoxGeometry(0.07, 0.14, 0.05), copper, 12, (i, o) => { const a = (i / 12) * Math.PI * 2; o.position.set(0.21 * Math.cos(a), 0.53, 0.21 * Math.sin(a)); o.rotation.y = -a; }));
    part('rotor', mesh(new THREE.CylinderGeometry(0.32, 0.32, 0.16, 40, 1, true), new THREE.MeshStandardMaterial({ color: 0x6f7c8a, metalness: 0.4, roughness: 0.4, side: THREE.DoubleSide }), 0, 0.53, 0));
    part('bottom cover', lathe([[0, 0.3], [0.12, 0.31], [0.2, 0.36], [0, 0.37]], mat(0xd2a64a), 24));
    // Blades: three, 120 degrees apart, each on a bracket bolted under the rotor.
    const br = new THREE.Group(), bl = new THREE.Group();
    const bs = new THREE.Shape();
    bs.moveTo(0, -0.07); bs.lineTo(1.35, -0.11); bs.quadraticCurveTo(1.45, 0, 1.35, 0.11); bs.lineTo(0, 0.07); bs.lineTo(0, -0.07);
    const bg = new THREE.ExtrudeGeometry(bs, { depth: 0.012, bevelEnabled: false });
    for (let k = 0; k < 3; k++) {
      const a = (k / 3) * Math.PI * 2 + 0.4;
      const b = new THREE.Group();
      b.add(box(0.35, 0.025, 0.07, metal(0xa9b1b9, 0.35), 0.45, 0, 0));
      br.add(put(b, 0, 0.42, 0, 0, a, 0));
      const m = mesh(bg, brown, 0.55, 0, 0, Math.PI / 2 + 0.12, 0, 0);
      const h = new THREE.Group(); h.add(m);
      bl.add(put(h, 0, 0.41, 0, 0, a, 0));
    }
    part('blade brackets', br);
    part('blades', bl);
    return g;
  };
})();
