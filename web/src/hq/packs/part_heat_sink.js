// The "part_heat_sink" model pack: a finned heat sink with heat pipes, on the chip it cools.
// Heat passes from the chip through the thermal pad into the base plate; the copper heat pipes
// carry it up into the stack of thin aluminium fins, which hand it to the air. A bracket with
// spring screws presses it down.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_heat_sink = (THREE, mat) => {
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
    const al = metal(0xc3cad2, 0.35, 0.45), copper = metal(0xcc7a42, 0.3, 0.5);
    part('chip', box(0.9, 0.06, 0.9, mat(0x2f8050), 0, 0.03, 0), box(0.6, 0.05, 0.6, metal(0xb7bec6, 0.35), 0, 0.085, 0));
    part('thermal pad', box(0.6, 0.02, 0.6, mat(0x9aa8b8), 0, 0.12, 0));
    part('base plate', box(1.5, 0.16, 1.3, copper, 0, 0.21, 0));
    const n = 22;
    part('fins', many(new THREE.BoxGeometry(0.025, 1.3, 1.3), al, n, (i, o) => o.position.set(-0.74 + (i * 1.48) / (n - 1), 1.0, 0)), box(1.5, 0.06, 1.3, al, 0, 0.33, 0));
    // Three U-shaped heat pipes: along the base, up outside the fins, back across through them.
    const hp = new THREE.Group();
    for (const z of [-0.4, 0, 0.4]) {
      for (const [y, dz] of [[1.2, 0], [0.8, 0.12]]) hp.add(tube([[0, 0.24, z], [-0.75, 0.24, z], [-0.9, 0.35, z], [-0.92, 0.6, z], [-0.9, y - 0.1, z + dz], [-0.75, y, z + dz], [0.8, y, z + dz]], 0.045, copper, 40, 8));
    }
    part('heat pipes', hp);
    part('mounting bracket', box(1.9, 0.05, 0.18, mat(0x5f6b78), 0, 0.31, 0.75), box(1.9, 0.05, 0.18, mat(0x5f6b78), 0, 0.31, -0.75));
    const scr = [];
    for (const x of [-0.88, 0.88]) for (const z of [-0.75, 0.75]) scr.push([x, z]);
    part('spring screws', many(new THREE.CylinderGeometry(0.06, 0.06, 0.06, 12), metal(0xd0d5da, 0.3), 4, (i, o) => o.position.set(scr[i][0], 0.42, scr[i][1])),
      tube((() => { const p = []; for (let i = 0; i <= 40; i++) { const a = (i / 40) * Math.PI * 10; p.push([0.88 + 0.05 * Math.cos(a), 0.33 + 0.06 * (i / 40), 0.75 + 0.05 * Math.sin(a)]); } return p; })(), 0.01, metal(0xd0d5da, 0.3), 60, 4));
    part('circuit board', box(2.6, 0.05, 2.0, mat(0x2a6e48), 0, -0.025, 0));
    return g;
  };
})();
