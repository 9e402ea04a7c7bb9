// The "mixer_grinder" model pack: an Indian kitchen mixer grinder. The motor base has a speed
// knob and a coupler on top; the clear liquidiser jar sits on it, showing its blade assembly,
// with the steel dry-grinding jar and the small chutney jar beside it, each with its lid.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.mixer_grinder = (THREE, mat) => {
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
