// The "microwave" model pack: a microwave oven with its outer case drawn see-through. The
// high-voltage transformer feeds the magnetron, which makes the microwaves; the waveguide leads
// them into the cooking cavity, where they heat the water in the food on the turning turntable.
// The metal-mesh window in the door keeps them in; the cooling fan blows across the magnetron.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.microwave = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const W = 2.0, H = 1.15, D = 1.4, cw = 1.35;
    const cx = -W / 2 + 0.08 + cw / 2;
    part('cabinet', box(W, H, D, glass(0xdde1e5, 0.28), 0, H / 2, 0), box(W, 0.04, D, mat(0xb7bec6), 0, 0.02, 0));
    part('cooking cavity', box(cw, H - 0.2, D - 0.2, glass(0xf0ead8, 0.35), cx, H / 2, -0.02));
    part('turntable', cyl(0.5, 0.5, 0.03, glass(0x9fd0e0, 0.55), cx, 0.17, 0), mesh(new THREE.TorusGeometry(0.3, 0.02, 6, 24), mat(0x8a939c), cx, 0.14, 0, Math.PI / 2));
    part('food', lathe([[0, 0.19], [0.2, 0.19], [0.28, 0.34], [0.26, 0.34], [0.18, 0.22], [0, 0.22]], mat(0x3f86c8), 24, cx, 0, 0), cyl(0.25, 0.25, 0.05, mat(0xe8822e), cx, 0.3, 0));
    // Door: frame, a dark mesh window, and the handle at its right edge.
    part('door', box(cw + 0.12, H - 0.06, 0.06, glass(0xcfd5db, 0.5), cx, H / 2, D / 2 + 0.03), box(0.06, 0.6, 0.08, mat(0x8a939c), cx + cw / 2 - 0.04, H / 2, D / 2 + 0.1));
    part('viewing window', box(cw - 0.3, H - 0.4, 0.01, glass(0x7a94a4, 0.25), cx - 0.05, H / 2, D / 2 + 0.065),
      many(new THREE.CylinderGeometry(0.006, 0.006, 0.006, 4), mat(0x56626c), 20 * 12, (i, o) => { o.position.set(cx - 0.05 - 0.5 + (i % 20) * 0.053, H / 2 - 0.34 + Math.floor(i / 20) * 0.062, D / 2 + 0.072); o.rotation.x = Math.PI / 2; }));
    // Control panel at the right of the door, and the electrical compartment behind it.
    const px = W / 2 - 0.28;
    part('control panel', box(0.5, H - 0.06, 0.04, mat(0xc3cad2), px + 0.02, H / 2, D / 2 + 0.02),
      many(new THREE.BoxGeometry(0.1, 0.06, 0.02), mat(0x6b7682), 12, (i, o) => o.position.set(px - 0.1 + (i % 3) * 0.13, 0.25 + Math.floor(i / 3) * 0.09, D / 2 + 0.05)),
      cyl(0.08, 0.08, 0.05, mat(0x6b7682), px + 0.02, 0.75, D / 2 + 0.05, Math.PI / 2));
    part('display', box(0.34, 0.1, 0.01, mat(0x4ae07a, { emissive: 0x1a8040 }), px + 0.02, 0.95, D / 2 + 0.045));
    part('magnetron', box(0.3, 0.3, 0.3, metal(0xb8c0c8, 0.4), px, 0.78, -0.1),
      many(new THREE.BoxGeometry(0.32, 0.01, 0.32), metal(0xd0d5da, 0.35), 6, (i, o) => o.position.set(px, 0.66 + i * 0.045, -0.1)), cyl(0.04, 0.04, 0.12, mat(0xd9a040), px - 0.18, 0.85, -0.1, 0, 0, Math.PI / 2));
    part('waveguide', box(0.18, 0.16, 0.35, mat(0xd9a040, { opacity: 0.85 }), cx + cw / 2 + 0.05, 0.85, -0.1));
    part('transformer', box(0.32, 0.28, 0.35, mat(0x6d7a88), px, 0.2, -0.2), cyl(0.1, 0.1, 0.3, metal(0xc8783e, 0.35, 0.4), px, 0.2, -0.05, Math.PI / 2));
    const fan = new THREE.Group();
    fan.add(many(new THREE.BoxGeometry(0.06, 0.16, 0.01), mat(0x4f86c6), 5, (i, o) => { o.rotation.z = (i / 5) * Math.PI * 2; o.translateY(0.09); o.rotation.y = 0.4; }));
    part('cooling fan', put(fan, px, 0.6, -D / 2 + 0.12));
    return g;
  };
})();
