// The "keyboard_switch" model pack: a mechanical keyboard switch pulled apart from top to
// bottom. Pressing the keycap pushes the cross-shaped stem down against the spring; the stem's
// legs let the two metal contact leaves touch, closing the circuit; the pins carry it to the
// circuit board. The housing halves are see-through.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.keyboard_switch = (THREE, mat) => {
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
    part('keycap', lathe([[0, 3.7], [0.62, 3.66], [0.78, 3.2], [0.74, 3.14], [0, 3.2]], mat(0xa9c2dc), 4, 0, 0, 0, 0, Math.PI / 4, 0),
      mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.3, 12), mat(0xd8d0bc), 0, 3.05, 0));
    // Stem: a cross on top for the keycap, a body, and two legs that press the contacts apart.
    part('stem', box(0.3, 0.3, 0.09, mat(0xd9362e), 0, 2.55, 0), box(0.09, 0.3, 0.3, mat(0xd9362e), 0, 2.55, 0), box(0.5, 0.35, 0.5, mat(0xd9362e), 0, 2.25, 0),
      box(0.08, 0.35, 0.1, mat(0xd9362e), 0.18, 1.92, 0.2), cyl(0.08, 0.08, 0.3, mat(0xd9362e), 0, 1.95, 0));
    part('top housing', box(1.2, 0.45, 1.2, glass(0xb8c8d8, 0.35), 0, 1.55, 0), box(0.56, 0.02, 0.56, mat(0x9fb0c0), 0, 1.79, 0));
    // The spring, a helix between stem and bottom housing.
    const sp = [];
    for (let i = 0; i <= 200; i++) { const t = i / 200, a = t * Math.PI * 2 * 10; sp.push([0.18 * Math.cos(a), 0.7 + t * 0.6, 0.18 * Math.sin(a)]); }
    part('spring', tube(sp, 0.015, metal(0xd5dade, 0.25, 0.5), 400, 5));
    part('bottom housing', box(1.2, 0.4, 1.2, glass(0x8fa0b4, 0.45), 0, 0.35, 0), cyl(0.13, 0.13, 0.45, mat(0x7f8c9c), 0, 0.05, 0));
    part('contact leaves', box(0.03, 0.3, 0.22, metal(0xe0a850, 0.3, 0.5), 0.32, 0.4, 0.22), box(0.03, 0.28, 0.22, metal(0xe0a850, 0.3, 0.5), 0.4, 0.38, 0.22, 0, 0, 0.12));
    part('pins', cyl(0.025, 0.025, 0.45, gold, 0.36, -0.05, 0.22), cyl(0.025, 0.025, 0.45, gold, -0.3, -0.05, -0.35));
    part('circuit board', box(1.8, 0.06, 1.8, mat(0x2f8050), 0, -0.45, 0), cyl(0.07, 0.07, 0.062, metal(0xd9b44a, 0.3, 0.5), 0.36, -0.45, 0.22), cyl(0.07, 0.07, 0.062, metal(0xd9b44a, 0.3, 0.5), -0.3, -0.45, -0.35));
    return g;
  };
})();
