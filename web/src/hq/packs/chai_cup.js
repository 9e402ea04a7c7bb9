// The "chai_cup" model pack: a cup of hot milky tea on its saucer, the everyday Indian chai.
// A porcelain cup with a gold rim and a painted band, its ear-shaped handle, the chai inside
// and a wisp of steam rising from it.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.chai_cup = (THREE, mat) => {
    const g = new THREE.Group();
    const V = (x, y, z) => new THREE.Vector3(x, y, z);
    const metal = (c, r = 0.4, m = 0.5) => new THREE.MeshStandardMaterial({ color: c, metalness: m, roughness: r });
    const glass = (c, o = 0.3) => new THREE.MeshStandardMaterial({ color: c, transparent: true, opacity: o, roughness: 0.15, depthWrite: false, side: THREE.DoubleSide });
    const put = (o, x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0) => { o.position.set(x, y, z); o.rotation.set(rx, ry, rz); return o; };
    const mesh = (geo, m, ...p) => put(new THREE.Mesh(geo, m), ...p);
    const box = (w, h, d, m, ...p) => mesh(new THREE.BoxGeometry(w, h, d), m, ...p);
    const cyl = (r1, r2, h, m, ...p) => mesh(new THREE.CylinderGeometry(r1, r2, h, 24), m, ...p);
    const sph = (r, m, ...p) => mesh(new THREE.SphereGeometry(r, 20, 14), m, ...p);
    const v2 = (pts) => pts.map(([r, y]) => new THREE.Vector2(r, y));
    const lathe = (pts, m, seg = 32, ...p) => mesh(new THREE.LatheGeometry(v2(pts), seg), m, ...p);
    const tube = (pts, r, m, seg = 32, rs = 10) => new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts.map((q) => V(...q))), seg, r, rs, false), m);
    const part = (name, ...os) => { const p = new THREE.Group(); p.name = name; os.forEach((o) => p.add(o)); g.add(p); return p; };
    // Copies of one geometry as a single instanced mesh; place(i, o) poses the stand-in o for copy i.
    const many = (geo, m, n, place) => {
      const im = new THREE.InstancedMesh(geo, m, n);
      const o = new THREE.Object3D();
      for (let i = 0; i < n; i++) {
        o.position.set(0, 0, 0); o.rotation.set(0, 0, 0); o.scale.set(1, 1, 1);
        place(i, o); o.updateMatrix(); im.setMatrixAt(i, o.matrix);
      }
      im.instanceMatrix.needsUpdate = true;
      return im;
    };
    // Straight members between pairs of points (lattice, truss, cables) as one instanced mesh.
    const struts = (pairs, r, m, s = 6) => {
      const up = V(0, 1, 0);
      return many(new THREE.CylinderGeometry(r, r, 1, s), m, pairs.length, (i, o) => {
        const a = V(...pairs[i][0]), d = V(...pairs[i][1]).sub(a);
        o.position.copy(a).addScaledVector(d, 0.5);
        o.quaternion.setFromUnitVectors(up, d.clone().normalize());
        o.scale.set(1, d.length(), 1);
      });
    };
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
