// The "dna" model pack: a stretch of the DNA double helix, two sugar-phosphate backbones
// winding round each other with the base pairs (A with T, G with C) as the rungs between.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.dna = (THREE, mat) => {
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
    const R = 0.9, rise = 0.3, per = 10, count = 22, h0 = -(count - 1) * rise / 2;
    const angle = (i) => (i / per) * Math.PI * 2;
    // The second strand is offset round the axis, leaving the major and minor grooves.
    const off = Math.PI * 0.78;
    const strand = (s) => {
      const p = [];
      for (let i = -2; i <= count * 4 + 2; i++) {
        const a = angle(i / 4) + s * off;
        p.push([Math.cos(a) * R, h0 + (i / 4) * rise, Math.sin(a) * R]);
      }
      return p;
    };
    const back = new THREE.Group();
    part('sugar-phosphate backbone', back);
    back.add(M(tube(strand(0), 0.1, 300, 10), mat(0x3498db)));
    back.add(M(tube(strand(1), 0.1, 300, 10), mat(0xe67e22)));
    const phos = [];
    // Four bases as four colours; each rung is two half-bars meeting near the axis.
    const kinds = { A: [], T: [], G: [], C: [] }, seq = 'ATGCGTACCGATTGCAGCTAAG';
    const pairOf = { A: 'T', T: 'A', G: 'C', C: 'G' };
    const hb = [];
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    let pair = null;
    for (let i = 0; i < count; i++) {
      const y = h0 + i * rise, a1 = angle(i), a2 = a1 + off;
      const p1 = V(Math.cos(a1) * R, y, Math.sin(a1) * R), p2 = V(Math.cos(a2) * R, y, Math.sin(a2) * R);
      phos.push([p1.x, y, p1.z], [p2.x, y, p2.z]);
      const mid = p1.clone().add(p2).multiplyScalar(0.5);
      const b1 = seq[i], b2 = pairOf[b1];
      const bar = (from, to, list) => {
        const d = to.clone().sub(from);
        q.setFromUnitVectors(V(0, 1, 0), d.clone().normalize()); e.setFromQuaternion(q);
        const c = from.clone().add(to).multiplyScalar(0.5);
        list.push([c.x, c.y, c.z, [e.x, e.y, e.z], [1, d.length(), 1]]);
      };
      const m1 = p1.clone().lerp(mid, 0.93), m2 = p2.clone().lerp(mid, 0.93);
      if (i === 11) pair = [p1, m1, p2, m2, b1, b2];
      else { bar(p1, m1, kinds[b1]); bar(p2, m2, kinds[b2]); }
      bar(m1, m2, hb);
    }
    const rung = new THREE.CylinderGeometry(0.07, 0.07, 1, 10);
    const cols = { A: 0xe74c3c, T: 0xf1c40f, G: 0x2ecc71, C: 0x9b59b6 };
    const names = { A: 'adenine', T: 'thymine', G: 'guanine', C: 'cytosine' };
    // One pair in the middle stands on its own, so it can be pointed at.
    const bp = new THREE.Group();
    part('base pair', bp);
    const single = (from, to, b) => {
      const list = [];
      const d = to.clone().sub(from);
      q.setFromUnitVectors(V(0, 1, 0), d.clone().normalize()); e.setFromQuaternion(q);
      const c = from.clone().add(to).multiplyScalar(0.5);
      const m = M(new THREE.CylinderGeometry(0.09, 0.09, d.length(), 12), mat(cols[b], { emissive: 0x222222 }));
      m.position.copy(c); m.rotation.copy(e);
      bp.add(m);
      return list;
    };
    single(pair[0], pair[1], pair[4]);
    single(pair[2], pair[3], pair[5]);
    for (const b of 'ATGC') part(names[b], many(rung, mat(cols[b]), kinds[b]));
    part('hydrogen bonds', many(new THREE.CylinderGeometry(0.025, 0.025, 1, 6), mat(0xecf0f1), hb));
    part('phosphate groups', many(new THREE.SphereGeometry(0.14, 12, 8), mat(0xf5b7b1), phos));
    g.rotation.x = 0.15;
    return g;
  };
})();
