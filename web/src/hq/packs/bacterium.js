// The "bacterium" model pack: a rod-shaped bacterium cut open along its front, showing its
// layers, the nucleoid, plasmids and ribosomes, with pili and a flagellum outside.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bacterium = (THREE, mat) => {
    const g = new THREE.Group();
    const V = (x, y, z) => new THREE.Vector3(x, y, z);
    const M = (geo, m) => new THREE.Mesh(geo, m);
    const part = (name, o, parent = g) => { o.name = name; parent.add(o); return o; };
    const at = (o, x, y, z) => { o.position.set(x, y, z); return o; };
    let seed = 7;
    const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const two = (m) => { m.side = THREE.DoubleSide; return m; };
    // A see-through shell that does not hide what lies inside it from any side.
    const clear = (m) => { m.depthWrite = false; return m; };
    // Vertices that share a place become one, so a moved sphere stays smooth and seamless.
    const weld = (geo) => {
      const src = geo.index ? geo.toNonIndexed() : geo;
      const p = src.attributes.position, map = new Map(), pos = [], idx = [];
      for (let i = 0; i < p.count; i++) {
        const x = p.getX(i), y = p.getY(i), z = p.getZ(i);
        const k = Math.round(x * 1e4) + ',' + Math.round(y * 1e4) + ',' + Math.round(z * 1e4);
        let j = map.get(k);
        if (j === undefined) { j = pos.length / 3; map.set(k, j); pos.push(x, y, z); }
        idx.push(j);
      }
      const out = new THREE.BufferGeometry();
      out.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
      out.setIndex(idx);
      return out;
    };
    // A unit ball whose every point v is moved in place by f(v): organic shapes.
    const ball = (detail, f) => {
      const geo = weld(new THREE.IcosahedronGeometry(1, detail));
      const p = geo.attributes.position, v = new THREE.Vector3();
      for (let i = 0; i < p.count; i++) { v.fromBufferAttribute(p, i); f(v); p.setXYZ(i, v.x, v.y, v.z); }
      geo.computeVertexNormals();
      return geo;
    };
    // A tube through the points (arrays [x, y, z]) whose radius at t (0..1) is r(t).
    const tube = (pts, r, seg = 32, rs = 10) => {
      const curve = new THREE.CatmullRomCurve3(pts.map((a) => V(a[0], a[1], a[2])));
      const geo = new THREE.TubeGeometry(curve, seg, 1, rs, false);
      const p = geo.attributes.position, c = V(0, 0, 0), v = V(0, 0, 0);
      for (let i = 0; i <= seg; i++) {
        curve.getPointAt(i / seg, c);
        const k = typeof r === 'function' ? r(i / seg) : r;
        for (let j = 0; j <= rs; j++) {
          const n = i * (rs + 1) + j;
          v.fromBufferAttribute(p, n).sub(c).multiplyScalar(k).add(c);
          p.setXYZ(n, v.x, v.y, v.z);
        }
      }
      geo.computeVertexNormals();
      return geo;
    };
    const lathe = (pts, seg = 32, a0 = 0, a1 = Math.PI * 2) =>
      new THREE.LatheGeometry(pts.map((q) => new THREE.Vector2(q[0], q[1])), seg, a0, a1);
    // One geometry out of many (each already placed), so repeats cost one draw.
    const merge = (geos) => {
      let n = 0;
      const list = geos.map((x) => {
        const y = x.index ? x.toNonIndexed() : x;
        if (!y.attributes.normal) y.computeVertexNormals();
        n += y.attributes.position.count;
        return y;
      });
      const pos = new Float32Array(n * 3), nor = new Float32Array(n * 3);
      let o = 0;
      for (const y of list) {
        pos.set(y.attributes.position.array, o);
        nor.set(y.attributes.normal.array, o);
        o += y.attributes.position.count * 3;
      }
      const out = new THREE.BufferGeometry();
      out.setAttribute('position', new THREE.BufferAttribute(pos, 3));
      out.setAttribute('normal', new THREE.BufferAttribute(nor, 3));
      return out;
    };
    // A geometry standing on y = 0..1 stretched and turned to run from a to b.
    const span = (geo, a, b) => {
      const d = V(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
      const m = new THREE.Matrix4().compose(V(a[0], a[1], a[2]),
        new THREE.Quaternion().setFromUnitVectors(V(0, 1, 0), d.clone().normalize()), V(1, d.length(), 1));
      return geo.clone().applyMatrix4(m);
    };
    // Copies of one geometry, each with [x, y, z], optional euler [rx, ry, rz] and scale.
    const many = (geo, m, list) => {
      const im = new THREE.InstancedMesh(geo, m, list.length);
      const o = new THREE.Object3D();
      list.forEach((q, i) => {
        o.position.set(q[0], q[1], q[2]);
        const e = q[3] || [0, 0, 0];
        o.rotation.set(e[0], e[1], e[2]);
        const s = q[4] === undefined ? 1 : q[4];
        if (Array.isArray(s)) o.scale.set(s[0], s[1], s[2]); else o.scale.setScalar(s);
        o.updateMatrix();
        im.setMatrixAt(i, o.matrix);
      });
      im.instanceMatrix.needsUpdate = true;
      im.computeBoundingBox();
      im.computeBoundingSphere();
      return im;
    };
    const L = 1.6, Rr = 0.7;
    // A capsule outline (half length L, radius r) for the lathe, from pole to pole.
    const outline = (r) => {
      const p = [];
      for (let i = 0; i <= 10; i++) { const a = -Math.PI / 2 + (i / 10) * Math.PI / 2; p.push([Math.cos(a) * r, -L + Math.sin(a) * r]); }
      for (let i = 0; i <= 10; i++) { const a = (i / 10) * Math.PI / 2; p.push([Math.cos(a) * r, L + Math.sin(a) * r]); }
      p[0][0] = 0.0001; p[p.length - 1][0] = 0.0001;
      return p;
    };
    const cell = new THREE.Group();
    g.add(cell);
    cell.rotation.z = Math.PI / 2;
    const layer = (name, r, m) => part(name, M(lathe(outline(r), 48, Math.PI * 0.3, Math.PI * 1.4), two(m)), cell);
    layer('capsule', Rr + 0.14, clear(mat(0x9ad1a0, { opacity: 0.35 })));
    layer('cell wall', Rr + 0.06, mat(0x4f9d69));
    layer('cell membrane', Rr, mat(0xe0b04a));
    part('cytoplasm', M(lathe(outline(Rr - 0.03), 32), clear(mat(0xbfe3e8, { opacity: 0.3 }))), cell);
    // The nucleoid: a tangle of DNA in the middle.
    const knot = [];
    for (let i = 0; i <= 160; i++) {
      const t = i / 160 * Math.PI * 2;
      knot.push([0.3 * Math.sin(3 * t) + 0.1 * Math.cos(7 * t), 0.8 * Math.sin(2 * t), 0.3 * Math.cos(3 * t) + 0.1 * Math.sin(5 * t)]);
    }
    part('nucleoid', M(tube(knot, 0.035, 400, 6), mat(0x8e44ad)), cell);
    const pl = new THREE.Group();
    [[0.25, 1.2, 0.2], [-0.3, -1.15, 0.15], [0.1, -0.6, 0.45]].forEach((p, i) => {
      const t = at(M(new THREE.TorusGeometry(0.14, 0.025, 8, 28), mat(0xe74c3c)), p[0], p[1], p[2]);
      t.rotation.set(i, i * 0.7, 0);
      pl.add(t);
    });
    part('plasmids', pl, cell);
    const rib = [];
    for (let i = 0; i < 140; i++) {
      const y = (rnd() * 2 - 1) * (L + 0.3), a = rnd() * Math.PI * 2, r = Math.sqrt(rnd()) * (Math.abs(y) > L ? 0.35 : 0.58);
      rib.push([Math.cos(a) * r, y, Math.sin(a) * r]);
    }
    part('ribosomes', many(new THREE.IcosahedronGeometry(0.04, 0), mat(0x2e86c1), rib), cell);
    // Pili: short straight hairs; the flagellum: a long helix from one pole.
    const hairs = [], q = new THREE.Quaternion(), e = new THREE.Euler();
    for (let i = 0; i < 40; i++) {
      const y = (rnd() * 2 - 1) * L, a = Math.PI * 0.3 + rnd() * Math.PI * 1.4;
      const d = V(Math.sin(a), 0, Math.cos(a));
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      const r = Rr + 0.14 + 0.16;
      hairs.push([d.x * r, y, d.z * r, [e.x, e.y, e.z]]);
    }
    part('pili', many(new THREE.CylinderGeometry(0.012, 0.012, 0.34, 5), mat(0xd4ac0d), hairs), cell);
    const fl = [];
    for (let i = 0; i <= 60; i++) {
      const t = i / 60;
      fl.push([0.18 * Math.sin(t * Math.PI * 6) * t * 2, -L - Rr - 0.1 - t * 2.4, 0.18 * Math.cos(t * Math.PI * 6) * t * 2]);
    }
    part('flagellum', M(tube(fl, 0.03, 200, 6), mat(0xcd6155)), cell);
    return g;
  };
})();
