// The "umbrella" model pack: a folding rain umbrella, open and tilted so its underside shows.
// The cloth canopy is stretched over eight ribs; stretchers push the ribs out from the runner,
// which slides up the shaft and locks at the top notch; a J-shaped handle at the bottom and a
// ferrule at the tip.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.umbrella = (THREE, mat) => {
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
