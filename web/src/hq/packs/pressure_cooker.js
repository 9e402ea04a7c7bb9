// The "pressure_cooker" model pack: an aluminium pressure cooker as used in an Indian kitchen.
// The lid seals on the rubber gasket; steam builds pressure until it lifts the whistle (the
// weight on the vent pipe) and escapes with the familiar whistle; the safety valve is the backup.
// The long body handle and the lid handle lock together.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.pressure_cooker = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const al = metal(0xc9ced4, 0.32, 0.45), bake = mat(0x5b3b2c), r = 0.9;
    part('body', lathe([[0, 0.06], [r - 0.05, 0.06], [r, 0.12], [r + 0.02, 0.9], [r + 0.06, 0.95], [r + 0.05, 0.98], [r - 0.02, 0.96], [r - 0.04, 0.14], [0, 0.14]], al, 48));
    part('base', cyl(r - 0.05, r - 0.08, 0.07, metal(0xa9b0b8, 0.4, 0.4), 0, 0.035, 0));
    part('gasket', mesh(new THREE.TorusGeometry(r - 0.03, 0.025, 8, 48), mat(0x4a4a4f), 0, 0.97, 0, Math.PI / 2));
    part('lid', lathe([[0, 1.12], [0.4, 1.1], [0.75, 1.03], [r - 0.02, 0.99], [r - 0.04, 0.96], [0.7, 1.0], [0, 1.08]], metal(0xd4d8dd, 0.3, 0.45), 48));
    part('vent pipe', cyl(0.035, 0.045, 0.16, al, 0, 1.19, 0));
    // The whistle: a round weight with a knob, sitting on the vent pipe.
    part('whistle', lathe([[0, 1.22], [0.13, 1.22], [0.14, 1.32], [0.09, 1.4], [0.05, 1.42], [0.05, 1.52], [0.07, 1.55], [0.0, 1.58]], mat(0x7b858f), 24));
    part('safety valve', cyl(0.05, 0.06, 0.06, mat(0xb84a3a), 0.3, 1.1, 0.3));
    // Handles stick out to the right; the lid handle lies over the body handle.
    const hx = r + 0.02;
    part('body handle', box(0.18, 0.08, 0.16, al, hx + 0.05, 0.86, 0), box(0.9, 0.1, 0.13, bake, hx + 0.55, 0.86, 0));
    part('lid handle', box(0.35, 0.05, 0.12, al, hx - 0.15, 1.02, 0), box(0.75, 0.08, 0.12, bake, hx + 0.45, 1.0, 0));
    part('helper handle', box(0.25, 0.08, 0.3, bake, -r - 0.15, 0.86, 0));
    g.scale.set(0.85, 1.15, 0.85);
    return g;
  };
})();
