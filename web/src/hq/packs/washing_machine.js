// The "washing_machine" model pack: a front-loading washing machine with a see-through cabinet.
// The perforated stainless drum turns inside the fixed tub; the motor drives it through the belt
// and the large pulley at the back; springs above and dampers below hold the tub; the drain pump
// empties it. At the front: the door with its glass porthole, the control panel and the detergent
// drawer.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.washing_machine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const W = 1.2, H = 1.5, D = 1.1;
    part('cabinet', box(W, H, D, glass(0xe9ecef, 0.25), 0, H / 2, 0), box(W, 0.04, D, mat(0xd6dade), 0, H, 0));
    part('control panel', box(W, 0.22, 0.03, mat(0xdfe3e6), 0, H - 0.13, D / 2 + 0.015),
      cyl(0.07, 0.07, 0.05, mat(0x9aa4ae), 0.3, H - 0.13, D / 2 + 0.04, Math.PI / 2),
      box(0.25, 0.08, 0.01, mat(0x63d4ff, { emissive: 0x1e7ca8 }), -0.05, H - 0.13, D / 2 + 0.035));
    part('detergent drawer', box(0.35, 0.14, 0.04, mat(0xc9ced3), -0.38, H - 0.13, D / 2 + 0.04));
    // Door: chrome ring and a tinted glass bowl.
    part('door', mesh(new THREE.TorusGeometry(0.36, 0.06, 12, 40), metal(0xc4cad0, 0.3), 0, 0.72, D / 2 + 0.05),
      mesh(new THREE.SphereGeometry(0.34, 24, 10, 0, Math.PI * 2, 0, 0.6), glass(0x7fb3d9, 0.4), 0, 0.72, D / 2 - 0.22, Math.PI / 2));
    // Tub and drum, axis front to back.
    const axis = [Math.PI / 2, 0, 0];
    part('tub', cyl(0.5, 0.5, 0.75, glass(0x9aa7b3, 0.3), 0, 0.72, -0.02, ...axis));
    const drum = part('drum', cyl(0.44, 0.44, 0.66, metal(0xbfc8d0, 0.35), 0, 0.72, -0.02, ...axis));
    drum.add(many(new THREE.BoxGeometry(0.08, 0.08, 0.6), mat(0xdfe5ea), 3, (i, o) => { const a = (i / 3) * Math.PI * 2; o.position.set(0.4 * Math.cos(a), 0.72 + 0.4 * Math.sin(a), -0.02); o.rotation.z = a; }));
    drum.children[0].material.side = THREE.DoubleSide;
    part('drum pulley', cyl(0.38, 0.38, 0.04, mat(0x8b96a1), 0, 0.72, -0.45, ...axis), cyl(0.04, 0.04, 0.15, metal(0xaab2ba), 0, 0.72, -0.4, ...axis));
    part('motor', cyl(0.12, 0.12, 0.35, mat(0x4f7fc0), 0.1, 0.16, -0.3, 0, 0, Math.PI / 2), cyl(0.04, 0.04, 0.05, mat(0x8b96a1), -0.1, 0.16, -0.46, ...axis));
    part('drive belt', tube([[-0.1, 0.2, -0.48], [0.3, 0.7, -0.48], [0.0, 1.1, -0.48], [-0.36, 0.72, -0.48], [-0.12, 0.14, -0.48]], 0.015, mat(0x3b4048), 40, 6));
    const spring = (x) => { const pts = []; for (let i = 0; i <= 60; i++) { const t = i / 60, a = t * Math.PI * 14; pts.push([x + 0.04 * Math.cos(a), 1.2 + t * 0.25, 0.04 * Math.sin(a)]); } return tube(pts, 0.008, metal(0xc9ced3, 0.3), 120, 4); };
    part('suspension springs', spring(-0.35), spring(0.35));
    part('dampers', cyl(0.03, 0.03, 0.35, mat(0x6d7782), -0.3, 0.2, 0.1, 0, 0, 0.3), cyl(0.03, 0.03, 0.35, mat(0x6d7782), 0.3, 0.2, 0.1, 0, 0, -0.3));
    part('drain pump', cyl(0.08, 0.08, 0.12, mat(0x5aa66a), 0.4, 0.1, 0.3, ...axis), tube([[0.4, 0.12, 0.2], [0.5, 0.3, -0.3], [0.55, 0.9, -0.52]], 0.02, mat(0x8a9aa8), 20, 6));
    g.scale.setScalar(1.6);
    return g;
  };
})();
