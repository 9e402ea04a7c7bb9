// The "pump" model pack: an end-suction centrifugal pump. Water enters the eye of the
// impeller along the shaft; the spinning vanes fling it outward into the volute, a spiral
// casing that widens toward the discharge. The casing is drawn see-through. The electric motor
// drives the shaft through the coupling and the bearing housing.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.pump = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const steel = metal(0xc0c7ce, 0.3), blue = mat(0x3a72b8), bronze = metal(0xd39a45, 0.35, 0.4);
    const cx = 0.5; // the casing's middle plane, across the shaft (X)
    // Volute: a spiral outline widening all the way round to the tangential discharge.
    const vs = new THREE.Shape();
    for (let i = 0; i <= 48; i++) { const t = 0.35 + ((2 * Math.PI - 0.35) * i) / 48, r = 0.58 + 0.2 * (t / (2 * Math.PI)); const p = [r * Math.cos(t), r * Math.sin(t)]; if (i) vs.lineTo(...p); else vs.moveTo(...p); }
    vs.lineTo(0.78, 1.05); vs.lineTo(0.5, 1.05); vs.lineTo(0.5, 0.3);
    const vg = new THREE.ExtrudeGeometry(vs, { depth: 0.36, bevelEnabled: false, curveSegments: 8 });
    vg.translate(0, 0, -0.18);
    part('volute casing', mesh(vg, glass(0x8fb7d9, 0.3), cx, 0.9, 0, 0, Math.PI / 2));
    // Impeller: back shroud, eye hub and backward-curved vanes.
    const imp = new THREE.Group();
    imp.add(cyl(0.5, 0.5, 0.04, bronze, -0.1, 0, 0, 0, 0, Math.PI / 2), cyl(0.14, 0.16, 0.2, bronze, 0.02, 0, 0, 0, 0, Math.PI / 2));
    imp.add(many(new THREE.BoxGeometry(0.16, 0.22, 0.03), bronze, 7, (i, o) => {
      const a = (i / 7) * Math.PI * 2, r = 0.3;
      o.position.set(0.0, r * Math.cos(a), -r * Math.sin(a));
      o.rotation.x = a + 0.6; o.rotation.y = Math.PI / 2;
    }));
    part('impeller', put(imp, cx, 0.9, 0));
    part('suction inlet', cyl(0.2, 0.2, 0.55, glass(0x8fb7d9, 0.35), cx + 0.45, 0.9, 0, 0, 0, Math.PI / 2), cyl(0.3, 0.3, 0.06, steel, cx + 0.72, 0.9, 0, 0, 0, Math.PI / 2));
    part('discharge outlet', cyl(0.14, 0.14, 0.3, glass(0x8fb7d9, 0.35), cx, 2.05, -0.64), cyl(0.24, 0.24, 0.06, steel, cx, 2.2, -0.64));
    part('shaft', cyl(0.05, 0.05, 1.9, steel, -0.45, 0.9, 0, 0, 0, Math.PI / 2));
    part('bearing housing', cyl(0.18, 0.22, 0.6, mat(0x5b6e82), -0.05, 0.9, 0, 0, 0, Math.PI / 2), box(0.3, 0.5, 0.4, mat(0x5b6e82), -0.05, 0.5, 0));
    part('coupling', cyl(0.14, 0.14, 0.16, mat(0xe2a33a), -0.55, 0.9, 0, 0, 0, Math.PI / 2));
    part('motor', cyl(0.38, 0.38, 1.0, blue, -1.2, 0.9, 0, 0, 0, Math.PI / 2), many(new THREE.BoxGeometry(0.9, 0.05, 0.03), blue, 12, (i, o) => { const a = (i / 12) * Math.PI * 2; o.position.set(-1.2, 0.9 + 0.4 * Math.sin(a), 0.4 * Math.cos(a)); o.rotation.x = -a; }),
      box(0.2, 0.16, 0.2, mat(0x2f5d96), -1.2, 1.35, 0));
    part('base plate', box(2.8, 0.12, 0.9, mat(0x7b8590), -0.35, 0.06, 0), box(0.5, 0.52, 0.5, mat(0x7b8590), -1.2, 0.3, 0), box(0.4, 0.2, 0.5, mat(0x7b8590), cx, 0.2, 0));
    return g;
  };
})();
