// The "chai_cup" model pack: a cup of hot milky tea on its saucer, the everyday Indian chai.
// A porcelain cup with a gold rim and a painted band, its ear-shaped handle, the chai inside
// and a wisp of steam rising from it.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.chai_cup = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const china = mat(0xf1ebe0);
    const cupPts = [[0, 0.3], [0.32, 0.3], [0.36, 0.34], [0.44, 0.55], [0.62, 1.05], [0.65, 1.22], [0.62, 1.22], [0.59, 1.06], [0.42, 0.6], [0, 0.4]];
    part('cup', lathe(cupPts, china, 48), cyl(0.3, 0.33, 0.05, china, 0, 0.3, 0));
    part('painted band', lathe([[0.52, 0.78], [0.58, 0.95], [0.581, 0.95], [0.521, 0.78]].map(([r, y]) => [r + 0.02, y]), mat(0x2f6fb5), 48));
    part('rim', mesh(new THREE.TorusGeometry(0.635, 0.018, 8, 48), metal(0xd9b44a, 0.3, 0.5), 0, 1.22, 0, Math.PI / 2));
    part('handle', mesh(new THREE.TorusGeometry(0.2, 0.045, 10, 24, Math.PI * 1.25), china, 0.68, 0.82, 0, 0, 0, -Math.PI * 0.62));
    part('chai', cyl(0.6, 0.6, 0.02, new THREE.MeshStandardMaterial({ color: 0xa86a32, roughness: 0.8 }), 0, 1.1, 0), cyl(0.3, 0.2, 0.005, new THREE.MeshStandardMaterial({ color: 0xc4935c, roughness: 0.8 }), 0.05, 1.113, 0.05));
    part('saucer', lathe([[0, 0.0], [0.5, 0.0], [0.55, 0.06], [1.05, 0.2], [1.1, 0.26], [1.06, 0.27], [0.55, 0.13], [0.4, 0.1], [0, 0.1]], china, 48),
      mesh(new THREE.TorusGeometry(1.08, 0.015, 6, 48), metal(0xd9b44a, 0.3, 0.5), 0, 0.265, 0, Math.PI / 2));
    part('steam', tube([[0, 1.15, 0], [0.12, 1.45, 0.05], [-0.08, 1.75, 0], [0.08, 2.1, -0.05]], 0.05, mat(0xf4f4f4, { opacity: 0.35 }), 24, 8),
      tube([[0.25, 1.15, 0.1], [0.35, 1.4, 0.1], [0.22, 1.7, 0.15], [0.3, 1.95, 0.1]], 0.04, mat(0xf4f4f4, { opacity: 0.3 }), 24, 8));
    return g;
  };
})();
