// The "gas_stove" model pack: a two-burner LPG stove as in an Indian kitchen, with the red LPG
// cylinder beside it. Gas from the cylinder passes the regulator and the orange rubber hose to
// the stove's inlet; each control knob opens a valve to its burner, where the gas mixes with air
// and burns in a ring of blue flames under the pan support.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.gas_stove = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const steel = metal(0xc8cdd2, 0.3, 0.5), brass = metal(0xc99a3e, 0.35, 0.5), enamel = mat(0x4a4f57), blueF = mat(0x4aa8ff, { emissive: 0x2060ff, opacity: 0.85 });
    const W = 1.8, D = 0.9;
    part('stove body', box(W, 0.22, D, steel, 0, 0.11, 0), many(new THREE.BoxGeometry(0.08, 0.05, 0.08), mat(0x5a5f66), 4, (i, o) => o.position.set(i % 2 ? 0.8 : -0.8, -0.02, i < 2 ? 0.35 : -0.35)));
    part('top panel', box(W - 0.04, 0.02, D - 0.04, mat(0x3f4a5c), 0, 0.23, 0));
    const burner = (x, r, name) => {
      part(name, cyl(r * 0.95, r, 0.06, brass, x, 0.27, 0), cyl(r * 0.75, r * 0.8, 0.04, mat(0x55504a), x, 0.32, 0));
      return (many(new THREE.ConeGeometry(0.025, 0.09, 6), blueF, 18, (i, o) => { const a = (i / 18) * Math.PI * 2; o.position.set(x + r * 0.98 * Math.cos(a), 0.35, r * 0.98 * Math.sin(a)); o.rotation.set(Math.sin(a) * 0.5, 0, -Math.cos(a) * 0.5); }));
    };
    // Each burner's ring of flames, one named part for both.
    part('flames', burner(-0.45, 0.2, 'large burner'), burner(0.45, 0.15, 'small burner'));
    part('drip trays', cyl(0.34, 0.34, 0.01, steel, -0.45, 0.245, 0), cyl(0.3, 0.3, 0.01, steel, 0.45, 0.245, 0));
    // Pan supports: a ring with five arms over each burner.
    const ps = new THREE.Group();
    for (const [x, r] of [[-0.45, 0.36], [0.45, 0.32]]) {
      ps.add(mesh(new THREE.TorusGeometry(r, 0.02, 6, 32), enamel, x, 0.3, 0, Math.PI / 2));
      ps.add(many(new THREE.BoxGeometry(0.2, 0.05, 0.03), enamel, 5, (i, o) => { const a = (i / 5) * Math.PI * 2; o.position.set(x + (r - 0.07) * Math.cos(a), 0.36, (r - 0.07) * Math.sin(a)); o.rotation.y = -a; }));
    }
    part('pan supports', ps);
    part('control knobs', cyl(0.08, 0.08, 0.07, mat(0x5a6270), -0.45, 0.11, D / 2 + 0.03, Math.PI / 2), cyl(0.08, 0.08, 0.07, mat(0x5a6270), 0.45, 0.11, D / 2 + 0.03, Math.PI / 2),
      box(0.02, 0.1, 0.02, mat(0xe8e8e8), -0.45, 0.13, D / 2 + 0.07), box(0.02, 0.1, 0.02, mat(0xe8e8e8), 0.45, 0.13, D / 2 + 0.07));
    part('gas inlet', cyl(0.03, 0.03, 0.15, brass, W / 2 + 0.06, 0.1, -0.2, 0, 0, Math.PI / 2));
    // The cylinder stands on the floor to the right; the hose runs to its regulator.
    const cx = 1.7, cz = -0.3;
    part('LPG cylinder', lathe([[0, -0.05], [0.25, -0.05], [0.3, 0.02], [0.33, 0.1], [0.33, 0.8], [0.3, 0.92], [0.18, 0.99], [0.08, 1.0], [0, 1.0]], mat(0xd23a32), 32, cx, 0, cz),
      mesh(new THREE.TorusGeometry(0.16, 0.025, 6, 24), mat(0xd23a32), cx, 1.12, cz, Math.PI / 2), cyl(0.3, 0.3, 0.1, mat(0xb0302a), cx, -0.05, cz));
    part('regulator', cyl(0.09, 0.09, 0.1, mat(0xe0b84a), cx, 1.07, cz), box(0.12, 0.08, 0.12, mat(0xe0b84a), cx + 0.05, 1.14, cz));
    part('LPG hose', tube([[W / 2 + 0.12, 0.1, -0.2], [1.15, 0.25, 0.1], [1.35, 1.1, 0.0], [cx - 0.05, 1.2, cz]], 0.025, mat(0xef7a2a), 40, 8));
    return g;
  };
})();
