// The "air_conditioner" model pack: a split air conditioner. Indoors, the blower draws room air
// through the cold evaporator coil and out past the louvres; the refrigerant pipes carry the
// refrigerant outdoors, where the compressor squeezes it hot and the condenser fan blows the heat
// out of the condenser coil; the expansion valve lets it expand and cool again. Both casings are
// drawn see-through.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.air_conditioner = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const shell = glass(0xeef0f2, 0.4), copper = metal(0xc8783e, 0.35), fin = metal(0x6fa4d8, 0.4, 0.3);
    // Indoor unit, high on the left.
    const ix = -1.1, iy = 1.7;
    part('indoor unit', box(1.5, 0.5, 0.34, shell, ix, iy, 0), box(0.12, 0.03, 0.01, mat(0x5fd0ff, { emissive: 0x2090c0 }), ix + 0.55, iy - 0.08, 0.175));
    part('evaporator coil', many(new THREE.BoxGeometry(0.012, 0.32, 0.1), fin, 60, (i, o) => { o.position.set(ix - 0.68 + i * 0.023, iy + 0.05, 0.05); o.rotation.x = 0.5; }),
      many(new THREE.CylinderGeometry(0.012, 0.012, 1.4, 6), copper, 3, (i, o) => { o.position.set(ix, iy - 0.07 + i * 0.12, 0.0 + i * 0.06); o.rotation.z = Math.PI / 2; }));
    const bl = new THREE.Group();
    bl.add(cyl(0.02, 0.02, 1.3, metal(0xaab2ba), 0, 0, 0, 0, 0, Math.PI / 2));
    bl.add(many(new THREE.BoxGeometry(1.25, 0.06, 0.01), mat(0x3f6fb8), 16, (i, o) => { const a = (i / 16) * Math.PI * 2; o.position.set(0, 0.08 * Math.sin(a), 0.08 * Math.cos(a)); o.rotation.x = -a + 0.4; }));
    part('blower fan', put(bl, ix, iy - 0.12, -0.06));
    part('louvres', many(new THREE.BoxGeometry(1.3, 0.01, 0.09), mat(0xcfd4d8), 2, (i, o) => { o.position.set(ix, iy - 0.24, 0.1 + i * 0.07); o.rotation.x = 0.6; }));
    // Outdoor unit, low on the right.
    const ox = 0.8, oy = 0.45;
    part('outdoor unit', box(1.1, 0.85, 0.45, glass(0xd0d4d8, 0.3), ox, oy, 0), box(1.15, 0.04, 0.5, mat(0x9aa3ac), ox, 0.01, 0));
    const fan = new THREE.Group();
    fan.add(cyl(0.06, 0.06, 0.08, mat(0x555f6a), 0, 0, 0, Math.PI / 2));
    fan.add(many(new THREE.BoxGeometry(0.1, 0.28, 0.02), mat(0x4f86c6), 3, (i, o) => { o.rotation.z = (i / 3) * Math.PI * 2; o.translateY(0.16); o.rotation.y = 0.4; }));
    fan.add(mesh(new THREE.TorusGeometry(0.34, 0.012, 6, 32), mat(0x8a939c), 0, 0, 0.1));
    part('condenser fan', put(fan, ox - 0.18, oy, 0.08));
    part('compressor', lathe([[0, -0.25], [0.13, -0.24], [0.15, -0.18], [0.15, 0.18], [0.12, 0.25], [0, 0.27]], mat(0x3e9a86), 20, ox + 0.36, oy - 0.1, 0));
    part('condenser coil', many(new THREE.BoxGeometry(1.0, 0.75, 0.008), fin, 8, (i, o) => o.position.set(ox, oy, -0.19 + i * 0.008)),
      many(new THREE.BoxGeometry(0.008, 0.75, 0.4), fin, 6, (i, o) => o.position.set(ox - 0.52 + i * 0.008, oy, 0)));
    const pipe = (z, r, m) => tube([[ix + 0.7, iy - 0.05, z], [ix + 0.95, iy - 0.1, z], [ix + 1.05, 1.1, z], [ox + 0.2, oy + 0.2, z], [ox + 0.36, oy + 0.12, z]], r, m, 40, 8);
    part('refrigerant pipes', pipe(-0.05, 0.03, mat(0xf0f0ea)), pipe(0.05, 0.016, copper));
    part('expansion valve', cyl(0.04, 0.04, 0.12, metal(0xd2a84a, 0.35), ix + 1.05, 1.15, 0.05));
    return g;
  };
})();
