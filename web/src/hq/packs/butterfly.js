// The "butterfly" model pack: a monarch butterfly seen from above with its wings open: the
// forewings and hindwings with their dark veins and bordered edges, and the body in three
// parts (head with compound eyes, antennae and coiled proboscis, thorax with six legs,
// abdomen).
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.butterfly = (THREE, mat) => {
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
    // Cuts an indexed geometry into pieces: each triangle goes to the piece that
    // pick(centre) names (an index), so one smooth surface can carry several parts.
    const split = (geo, n, pick) => {
      const p = geo.attributes.position, nr = geo.attributes.normal, ix = geo.index.array;
      const out = Array.from({ length: n }, () => ({ p: [], n: [] }));
      const c = V(0, 0, 0);
      for (let t = 0; t < ix.length; t += 3) {
        c.set(0, 0, 0);
        for (let k = 0; k < 3; k++) c.x += p.getX(ix[t + k]) / 3, c.y += p.getY(ix[t + k]) / 3, c.z += p.getZ(ix[t + k]) / 3;
        const o = out[pick(c)];
        if (!o) continue;
        for (let k = 0; k < 3; k++) {
          const i = ix[t + k];
          o.p.push(p.getX(i), p.getY(i), p.getZ(i));
          o.n.push(nr.getX(i), nr.getY(i), nr.getZ(i));
        }
      }
      return out.map((o) => {
        const b = new THREE.BufferGeometry();
        b.setAttribute('position', new THREE.Float32BufferAttribute(o.p, 3));
        b.setAttribute('normal', new THREE.Float32BufferAttribute(o.n, 3));
        return b;
      });
    };
    const wingShape = (pts) => {
      const sp = new THREE.SplineCurve(pts.map((q) => new THREE.Vector2(q[0], q[1])).concat([new THREE.Vector2(pts[0][0], pts[0][1])]));
      return new THREE.Shape(sp.getPoints(60));
    };
    const fore = [[0.08, 0.32], [0.7, 0.95], [1.45, 1.38], [1.95, 1.35], [1.75, 0.8], [1.4, 0.3], [0.7, 0.08], [0.12, 0.05]];
    const hind = [[0.1, 0.02], [0.8, 0.02], [1.35, -0.2], [1.3, -0.7], [0.95, -1.15], [0.45, -1.25], [0.12, -0.4]];
    const veinsOf = (pts, n) => {
      const out = [];
      for (let i = 1; i < n; i++) {
        const k = Math.floor((i / n) * (pts.length - 1)), q = pts[k], b = pts[0];
        out.push(tube([[b[0], b[1], 0.012], [(b[0] + q[0]) / 2, (b[1] + q[1]) / 2 + 0.05, 0.012], [q[0] * 0.95, q[1] * 0.95, 0.012]], 0.014, 10, 4));
      }
      return out;
    };
    const wingSet = (name, pts, col, nv) => {
      const grp = new THREE.Group();
      part(name, grp);
      const sh = wingShape(pts), border = mat(0x5a3a22), veinM = mat(0x4a3020), face = two(mat(col));
      for (const s of [-1, 1]) {
        const w = new THREE.Group();
        w.add(M(new THREE.ShapeGeometry(sh, 40), face));
        const rim = M(new THREE.ShapeGeometry(sh, 40), two(border));
        rim.scale.setScalar(1.06);
        rim.position.set(-0.04, pts[0][1] * -0.06, -0.01);
        w.add(rim, M(merge(veinsOf(pts, nv)), veinM));
        const dots = [];
        for (let i = 2; i < pts.length - 1; i++) {
          const a = pts[i], b = pts[i + 1];
          for (let k = 0; k < 3; k++) { const t = k / 3; dots.push([(a[0] + (b[0] - a[0]) * t) * 1.03 - 0.02, (a[1] + (b[1] - a[1]) * t) * 1.03, 0.005]); }
        }
        w.add(many(new THREE.CircleGeometry(0.03, 8), mat(0xf5e6c8), dots));
        w.scale.x = s;
        w.rotation.y = s * -0.28;
        grp.add(w);
      }
      return grp;
    };
    wingSet('forewings', fore, 0xf0821e, 7);
    wingSet('hindwings', hind, 0xf7a23c, 6);
    const bodyM = mat(0x6b5545);
    part('head', at(M(new THREE.SphereGeometry(0.1, 16, 12), bodyM), 0, 0.58, 0.04));
    const eyes = new THREE.Group();
    part('compound eyes', eyes);
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.055, 12, 10), mat(0x4f7f9f)), s * 0.07, 0.61, 0.07));
    part('thorax', at(M(new THREE.SphereGeometry(0.14, 18, 12).scale(1, 1.7, 1), bodyM), 0, 0.25, 0.04));
    part('abdomen', at(M(new THREE.CapsuleGeometry(0.085, 0.8, 6, 12), mat(0x7d6350)), 0, -0.45, 0.04));
    const ant = [];
    for (const s of [-1, 1]) {
      ant.push(tube([[s * 0.04, 0.66, 0.06], [s * 0.15, 0.95, 0.08], [s * 0.33, 1.25, 0.1]], 0.012, 12, 4));
      ant.push(new THREE.SphereGeometry(0.03, 8, 6).scale(1, 1.6, 1).translate(s * 0.34, 1.27, 0.1));
    }
    part('antennae', M(merge(ant), bodyM));
    const pro = [];
    for (let i = 0; i <= 30; i++) { const a = (i / 30) * Math.PI * 3.5, r = 0.06 * (1 - i / 40); pro.push([0, 0.5 - r * Math.cos(a), 0.16 + r * Math.sin(a)]); }
    part('proboscis', M(tube(pro, 0.01, 40, 4), mat(0xc9a06a)));
    const legs = [];
    for (const s of [-1, 1]) for (let k = 0; k < 3; k++) {
      const y = 0.36 - k * 0.12;
      legs.push(tube([[s * 0.08, y, 0.1], [s * 0.25, y + 0.05 - k * 0.04, 0.16], [s * 0.35, y - 0.1 - k * 0.08, 0.12]], 0.012, 10, 4));
    }
    part('legs', M(merge(legs), bodyM));
    return g;
  };
})();
