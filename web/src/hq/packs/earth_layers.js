// The "earth_layers" model pack: the Earth with a wedge cut out of it, showing the thin
// crust, the upper and lower mantle, the liquid outer core and the solid inner core.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.earth_layers = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const R = 2;
    // The crust's outer skin: oceans and continents as colours on the vertices.
    const skin = new THREE.SphereGeometry(R, 64, 44, Math.PI, Math.PI * 1.5);
    const p = skin.attributes.position, c = [], tmp = new THREE.Color();
    for (let i = 0; i < p.count; i++) {
      const x = p.getX(i) / R, y = p.getY(i) / R, z = p.getZ(i) / R;
      const n = Math.sin(x * 3.1 + 1.3) * Math.cos(z * 2.7 - 0.4) + 0.6 * Math.sin(y * 4.3 + x * 2.1) + 0.35 * Math.cos(z * 6.1 + y * 3.3);
      tmp.setHex(Math.abs(y) > 0.88 ? 0xe8eef2 : n > 0.45 ? 0x5e9e4a : n > 0.35 ? 0xc2b280 : 0x2f6fb5);
      c.push(tmp.r, tmp.g, tmp.b);
    }
    skin.setAttribute('color', new THREE.Float32BufferAttribute(c, 3));
    // Each layer shows as two half-rings on the faces of the cut.
    const layer = (name, r0, r1, col) => {
      const grp = new THREE.Group();
      const m = two(mat(col));
      const a = M(new THREE.RingGeometry(r0, r1, 64, 1, -Math.PI / 2, Math.PI), m);
      const b = M(new THREE.RingGeometry(r0, r1, 64, 1, -Math.PI / 2, Math.PI), m);
      b.rotation.y = -Math.PI / 2;
      grp.add(a, b);
      return part(name, grp);
    };
    const crust = layer('crust', 1.9, R, 0x9c6b4e);
    crust.add(M(skin, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.7 })));
    layer('upper mantle', 1.72, 1.9, 0xf0a04b);
    layer('lower mantle', 1.1, 1.72, 0xd9534f);
    layer('outer core', 0.4, 1.1, 0xf5c542);
    const inner = layer('inner core', 0.001, 0.4, 0xfff2a8);
    inner.children[0].material.emissive = new THREE.Color(0x806a20);
    part('atmosphere', M(new THREE.SphereGeometry(R * 1.04, 48, 32, Math.PI, Math.PI * 1.5), clear(mat(0x9fd3ff, { opacity: 0.12 }))));
    g.rotation.x = 0.2;
    return g;
  };
})();
