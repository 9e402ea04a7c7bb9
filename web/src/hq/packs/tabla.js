// The "tabla" model pack: the pair of Indian hand drums. The dayan, played with the right
// hand, is the smaller wooden drum; the bayan, for the left hand, the larger metal bowl. Each
// head is a skin with the black syahi paste that gives the tone, laced with leather straps to the
// braided gajra round its rim; wooden gatte under the dayan's straps tune it; each drum sits in a
// cloth ring.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.tabla = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const wood = mat(0x8a4b2a), skin = mat(0xe9dcb8), syahi = new THREE.MeshStandardMaterial({ color: 0x3a3a42, roughness: 0.95 }), leather = mat(0x6b4a33);
    // Dayan: a wooden barrel, on the right.
    const dx = 0.55, dh = 1.35;
    part('dayan', lathe([[0, 0.1], [0.4, 0.1], [0.46, 0.3], [0.47, 0.6], [0.44, 1.0], [0.38, dh], [0, dh]], wood, 36, dx, 0, 0));
    // Bayan: a copper bowl, on the left.
    const bx = -0.65, bh = 1.2;
    part('bayan', lathe([[0, 0.1], [0.28, 0.1], [0.55, 0.25], [0.72, 0.55], [0.72, 0.85], [0.62, 1.1], [0.55, bh], [0, bh]], metal(0xc4823e, 0.35, 0.5), 40, bx, 0, 0));
    part('drum heads', cyl(0.385, 0.385, 0.02, skin, dx, dh + 0.01, 0), cyl(0.56, 0.56, 0.02, skin, bx, bh + 0.01, 0));
    part('syahi', cyl(0.16, 0.16, 0.015, syahi, dx, dh + 0.025, 0), cyl(0.2, 0.2, 0.015, syahi, bx + 0.12, bh + 0.025, 0.1));
    part('gajra', mesh(new THREE.TorusGeometry(0.39, 0.03, 8, 40), leather, dx, dh + 0.01, 0, Math.PI / 2), mesh(new THREE.TorusGeometry(0.565, 0.03, 8, 48), leather, bx, bh + 0.01, 0, Math.PI / 2));
    // Straps run down the dayan's side; the bayan's are laced tighter against its bowl.
    const strap = (x, n, topR, botR, y0, y1, rings) => many(new THREE.BoxGeometry(0.03, 1, 0.012), leather, n, (i, o) => {
      const a = (i / n) * Math.PI * 2, r = (topR + botR) / 2;
      o.position.set(x + r * Math.cos(a), (y0 + y1) / 2, r * Math.sin(a));
      o.rotation.y = -a + Math.PI / 2;
      o.rotation.x = Math.atan2(botR - topR, y1 - y0) * 0 + 0.0;
      o.scale.y = y1 - y0;
      rings && rings(i, a);
    });
    part('straps', strap(dx, 16, 0.42, 0.47, 0.18, dh - 0.02), strap(bx, 14, 0.6, 0.7, 0.6, bh - 0.05),
      mesh(new THREE.TorusGeometry(0.43, 0.03, 6, 32), leather, dx, 0.16, 0, Math.PI / 2));
    part('gatte', many(new THREE.CylinderGeometry(0.05, 0.05, 0.2, 12), mat(0xb57a44), 8, (i, o) => { const a = ((i + 0.5) / 8) * Math.PI * 2; o.position.set(dx + 0.5 * Math.cos(a), 0.45, 0.5 * Math.sin(a)); }));
    part('cushion rings', mesh(new THREE.TorusGeometry(0.38, 0.09, 10, 32), mat(0xb8333f), dx, 0.08, 0, Math.PI / 2), mesh(new THREE.TorusGeometry(0.4, 0.11, 10, 32), mat(0x2f7f6f), bx, 0.08, 0, Math.PI / 2));
    return g;
  };
})();
