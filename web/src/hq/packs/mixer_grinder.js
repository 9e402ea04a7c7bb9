// The "mixer_grinder" model pack: an Indian kitchen mixer grinder. The motor base has a speed
// knob and a coupler on top; the clear liquidiser jar sits on it, showing its blade assembly,
// with the steel dry-grinding jar and the small chutney jar beside it, each with its lid.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.mixer_grinder = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const body = mat(0xf2efe8), red = mat(0xc8333a), steel = metal(0xc9ced4, 0.3, 0.45), clear = glass(0xcfe6f2, 0.3);
    part('motor base', lathe([[0, 0], [0.55, 0], [0.58, 0.05], [0.56, 0.55], [0.5, 0.72], [0, 0.74]], body, 40, 0, 0, 0),
      box(0.5, 0.3, 0.08, mat(0x9aa4ae), 0, 0.35, 0.52));
    part('speed knob', cyl(0.12, 0.12, 0.1, red, 0, 0.35, 0.6, Math.PI / 2), box(0.03, 0.16, 0.02, mat(0xf2f2f2), 0, 0.35, 0.66));
    part('coupler', cyl(0.15, 0.17, 0.08, mat(0x6c7782), 0, 0.78, 0), many(new THREE.BoxGeometry(0.04, 0.06, 0.3), mat(0x7d8a96), 2, (i, o) => { o.position.set(0, 0.84, 0); o.rotation.y = (i * Math.PI) / 2; }));
    // Liquidiser jar on the base: clear, with a handle and its lid.
    part('liquidiser jar', lathe([[0.26, 0.82], [0.3, 0.86], [0.42, 1.8], [0.4, 1.85], [0.38, 1.82], [0.27, 0.9], [0, 0.9]], clear, 32),
      tube([[0.38, 1.7, 0], [0.58, 1.65, 0], [0.6, 1.15, 0], [0.32, 1.0, 0]], 0.05, mat(0xd9d4c8), 24, 8));
    part('jar lid', cyl(0.43, 0.43, 0.07, red, 0, 1.87, 0), cyl(0.12, 0.14, 0.08, red, 0, 1.94, 0));
    // Blade assembly: four angled steel blades on a spindle just above the jar's floor.
    part('blade assembly', cyl(0.03, 0.03, 0.18, steel, 0, 0.98, 0), many(new THREE.BoxGeometry(0.34, 0.012, 0.06), steel, 2, (i, o) => { o.position.set(0, 1.03 + i * 0.04, 0); o.rotation.set(i ? 0.3 : -0.3, i * Math.PI / 2, 0); }));
    // Steel jars beside the machine.
    const jar = (x, z, rr, h, name) => {
      part(name, lathe([[0, 0], [rr * 0.8, 0], [rr, 0.06], [rr, h], [rr * 0.95, h], [rr * 0.95, 0.06], [0, 0.06]], steel, 32, x, 0, z),
        box(0.1, 0.05, 0.06, mat(0x4f5a66), x + rr + 0.04, h * 0.7, z), box(0.05, h * 0.5, 0.06, mat(0x4f5a66), x + rr + 0.1, h * 0.5, z));
      return h;
    };
    const h1 = jar(-1.05, 0.2, 0.3, 0.75, 'dry grinding jar');
    const h2 = jar(1.0, 0.4, 0.22, 0.45, 'chutney jar');
    part('steel jar lids', cyl(0.31, 0.31, 0.05, mat(0x9aa3ac), -1.05, h1 + 0.025, 0.2), cyl(0.08, 0.08, 0.05, red, -1.05, h1 + 0.07, 0.2),
      cyl(0.23, 0.23, 0.05, mat(0x9aa3ac), 1.0, h2 + 0.025, 0.4), cyl(0.06, 0.06, 0.05, red, 1.0, h2 + 0.07, 0.4));
    part('feet', many(new THREE.CylinderGeometry(0.06, 0.07, 0.04, 12), mat(0x6a6f76), 4, (i, o) => { const a = (i / 4) * Math.PI * 2 + 0.78; o.position.set(0.45 * Math.cos(a), -0.02, 0.45 * Math.sin(a)); }));
    return g;
  };
})();
