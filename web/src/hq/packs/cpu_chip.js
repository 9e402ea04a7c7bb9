// The "cpu_chip" model pack: a desktop processor taken apart in layers. At the bottom the
// green substrate with its gold pins; on it the silicon die, where the cores and the shared
// cache are, with small capacitors around it; above float the thermal paste and the metal heat
// spreader that normally sits over the die and passes its heat to the cooler.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.cpu_chip = (THREE, mat) => {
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
    const gold = metal(0xd9b44a, 0.3, 0.5);
    part('substrate', box(1.8, 0.08, 1.8, mat(0x2f8050), 0, 0, 0), box(1.7, 0.01, 1.7, mat(0x3b9a60), 0, 0.045, 0));
    const N = 16;
    part('pins', many(new THREE.CylinderGeometry(0.012, 0.012, 0.12, 5), gold, N * N, (i, o) => o.position.set(-0.8 + (i % N) * (1.6 / (N - 1)), -0.1, -0.8 + Math.floor(i / N) * (1.6 / (N - 1)))));
    part('capacitors', many(new THREE.BoxGeometry(0.05, 0.03, 0.09), mat(0xc8955a), 24, (i, o) => { const s = i % 4, k = Math.floor(i / 4); const t = -0.6 + k * 0.24; const e = 0.72; o.position.set([t, e, t, -e][s], 0.06, [e, t, -e, t][s]); o.rotation.y = s % 2 ? Math.PI / 2 : 0; }));
    part('die', box(0.7, 0.05, 0.55, mat(0x5a6fa0), 0, 0.07, 0));
    part('cores', many(new THREE.BoxGeometry(0.14, 0.01, 0.2), mat(0x8fb0e8), 8, (i, o) => o.position.set(-0.27 + (i % 4) * 0.18, 0.1, i < 4 ? -0.13 : 0.13)));
    part('cache', box(0.66, 0.01, 0.04, mat(0xe3c46a), 0, 0.1, 0));
    part('thermal paste', box(0.62, 0.03, 0.48, mat(0xd6d9de, { opacity: 0.8 }), 0, 0.55, 0));
    // The integrated heat spreader: a nickel-plated lid with a raised rim on its underside.
    part('heat spreader', box(1.35, 0.07, 1.35, metal(0xc3c9d0, 0.3, 0.5), 0, 0.95, 0),
      box(1.35, 0.12, 0.08, metal(0xb0b7bf, 0.35, 0.5), 0, 0.86, 0.635), box(1.35, 0.12, 0.08, metal(0xb0b7bf, 0.35, 0.5), 0, 0.86, -0.635),
      box(0.08, 0.12, 1.35, metal(0xb0b7bf, 0.35, 0.5), 0.635, 0.86, 0), box(0.08, 0.12, 1.35, metal(0xb0b7bf, 0.35, 0.5), -0.635, 0.86, 0));
    part('alignment notch', mesh(new THREE.ConeGeometry(0.06, 0.005, 3), gold, -0.78, 0.05, 0.78));
    return g;
  };
})();
