// The "umbrella" model pack: a folding rain umbrella, open and tilted so its underside shows.
// The cloth canopy is stretched over eight ribs; stretchers push the ribs out from the runner,
// which slides up the shaft and locks at the top notch; a J-shaped handle at the bottom and a
// ferrule at the tip.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.umbrella = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const R = 1.5, top = 2.0, n = 8;
    const prof = (t) => [R * Math.sin(t * 1.15) / Math.sin(1.15), top - 0.75 * (1 - Math.cos(t * 1.15)) / (1 - Math.cos(1.15))];
    const cp = [];
    for (let i = 0; i <= 10; i++) cp.push(prof(i / 10));
    const can = mesh(new THREE.LatheGeometry(v2(cp), n), new THREE.MeshStandardMaterial({ color: 0x2f62b0, roughness: 0.7, side: THREE.DoubleSide, flatShading: true }));
    part('canopy', can);
    const steel = metal(0xc0c7ce, 0.35);
    // Each rib follows the canopy's seam just below the cloth.
    const ribs = new THREE.Group(), st = [];
    for (let k = 0; k < n; k++) {
      const a = (k / n) * Math.PI * 2, c = Math.cos(a), s = Math.sin(a);
      const pts = cp.map(([r, y]) => [r * s * 0.995, y - 0.02, r * c * 0.995]);
      ribs.add(tube(pts, 0.012, steel, 20, 4), sph(0.03, mat(0xe8e2d0), pts[10][0], pts[10][1], pts[10][2]));
      const [mr, my] = prof(0.5);
      st.push([[0, 1.2, 0], [mr * s, my - 0.02, mr * c]]);
    }
    part('ribs', ribs);
    part('stretchers', struts(st, 0.01, steel, 4));
    part('runner', cyl(0.05, 0.05, 0.14, mat(0x4a5360), 0, 1.2, 0));
    part('top notch', cyl(0.045, 0.045, 0.08, mat(0x4a5360), 0, top - 0.05, 0));
    part('shaft', cyl(0.018, 0.018, 2.2, steel, 0, 0.9, 0));
    part('ferrule', cyl(0.03, 0.012, 0.18, mat(0xe8e2d0), 0, top + 0.08, 0));
    part('handle', tube([[0, -0.1, 0], [0, -0.45, 0], [0.04, -0.62, 0], [0.18, -0.7, 0], [0.32, -0.62, 0], [0.34, -0.48, 0]], 0.05, mat(0x8a5a36), 30, 10));
    g.rotation.x = -0.55;
    return g;
  };
})();
