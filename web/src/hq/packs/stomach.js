// The "stomach" model pack: the human stomach from the front, a J-shaped bag from the
// oesophagus and cardia past the domed fundus and the body to the antrum, the pylorus and
// the start of the duodenum, with its greater and lesser curvatures marked.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.stomach = (THREE, mat) => {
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
    const P = [[0.5, 1.32], [0.78, 0.95], [0.8, 0.35], [0.62, -0.3], [0.3, -0.75], [-0.2, -0.92], [-0.62, -0.72], [-0.88, -0.36]];
    const curve = new THREE.CatmullRomCurve3(P.map((q) => V(q[0], q[1], 0)));
    const R = (t) => (t < 0.14 ? 0.64 : 0.64 - 0.44 * Math.pow((t - 0.14) / 0.86, 1.4));
    const piece = (t0, t1, n) => {
      const pts = [];
      for (let i = 0; i <= 8; i++) { const p = curve.getPointAt(t0 + ((t1 - t0) * i) / 8); pts.push([p.x, p.y, p.z]); }
      return tube(pts, (u) => R(t0 + u * (t1 - t0)), n, 28);
    };
    const fp = curve.getPointAt(0.1);
    part('fundus', at(M(new THREE.SphereGeometry(0.63, 32, 24), mat(0xe5737f)), fp.x - 0.04, fp.y + 0.02, 0));
    part('body', M(piece(0.12, 0.62, 44), mat(0xf09c9c)));
    part('pyloric antrum', M(piece(0.62, 0.94, 30), mat(0xe8a67a)));
    part('oesophagus', M(tube([[-0.15, 2.4, -0.1], [-0.1, 1.8, -0.05], [0.05, 1.3, 0], [0.22, 0.95, 0]], 0.15, 30, 14), mat(0xd98a6c)));
    const card = part('cardia', M(new THREE.TorusGeometry(0.17, 0.05, 10, 24), mat(0xf2c14e)));
    at(card, 0.2, 1.0, 0);
    card.rotation.set(Math.PI / 2, 0, 0.5);
    // The pyloric sphincter: a ring of muscle where the stomach empties into the duodenum.
    const endP = curve.getPointAt(0.965), endT = curve.getTangentAt(0.965);
    const pyl = part('pylorus', M(new THREE.TorusGeometry(0.2, 0.07, 12, 28), mat(0x9b6bd6)));
    pyl.position.copy(endP);
    pyl.quaternion.setFromUnitVectors(V(0, 0, 1), endT);
    part('duodenum', M(tube([[-0.82, -0.38, 0], [-1.1, -0.22, 0], [-1.42, -0.45, 0.05], [-1.45, -1.05, 0.05], [-1.1, -1.4, 0.05], [-0.6, -1.4, 0]], 0.17, 50, 14), mat(0xe8c16a)));
    // The curvatures: the lines along the outer and inner edge of the bend.
    const side = (s) => {
      const pts = [];
      for (let i = 0; i <= 40; i++) {
        const t = 0.06 + (i / 40) * 0.88, p = curve.getPointAt(t), d = curve.getTangentAt(t);
        const n = V(d.y * s, -d.x * s, 0);
        pts.push([p.x + n.x * (R(t) + 0.015), p.y + n.y * (R(t) + 0.015), 0.1]);
      }
      return pts;
    };
    const len = (pts) => pts.reduce((a, q, i) => (i ? a + Math.hypot(q[0] - pts[i - 1][0], q[1] - pts[i - 1][1]) : 0), 0);
    const a = side(1), b = side(-1);
    const [outer, inner] = len(a) > len(b) ? [a, b] : [b, a];
    part('greater curvature', M(tube(outer, 0.035, 80, 6), mat(0x4fb38a)));
    part('lesser curvature', M(tube(inner, 0.035, 60, 6), mat(0x5d8fe0)));
    return g;
  };
})();
