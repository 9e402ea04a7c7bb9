// The "bronchial_tree" model pack: the airways of the lungs from the front: the trachea with
// its cartilage rings, the carina where it divides, the two main bronchi (the right one
// shorter, wider and steeper), lobar and segmental bronchi, bronchioles and alveoli, inside
// the faint outline of the lungs.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bronchial_tree = (THREE, mat) => {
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
    const top = [0, 2.3, 0], fork = [0, 0.62, 0];
    part('trachea', M(tube([top, [0, 1.5, 0.02], fork], 0.22, 24, 16), mat(0xe8a0a0)));
    const rings = [];
    for (let y = 2.2; y > 0.72; y -= 0.13) rings.push([0, y, 0, [Math.PI / 2, 0, -0.94], 1]);
    part('cartilage rings', many(new THREE.TorusGeometry(0.235, 0.035, 6, 20, Math.PI * 1.6), mat(0xf2e2b0), rings));
    part('carina', at(M(new THREE.SphereGeometry(0.13, 16, 12).scale(0.6, 1, 1), mat(0xf2c14e)), 0, 0.5, 0));
    const rMain = [-0.62, 0.12, 0.02], lMain = [0.92, 0.06, -0.02];
    part('right main bronchus', M(tube([fork, [-0.3, 0.4, 0], rMain], 0.17, 16, 14), mat(0xe07a8a)));
    part('left main bronchus', M(tube([fork, [0.45, 0.42, 0], lMain], 0.145, 16, 14), mat(0xd08ad8)));
    // Lobar bronchi: three on the right (upper, middle, lower), two on the left.
    const lobar = [[rMain, [-1.2, 0.55, 0.05]], [rMain, [-1.15, -0.35, 0.3]], [rMain, [-0.9, -0.95, -0.15]], [lMain, [1.45, 0.45, 0]], [lMain, [1.25, -0.85, -0.1]]];
    const lv = [[], [], [], [], []], tips = [];
    const dir = (a, b) => V(b[0] - a[0], b[1] - a[1], b[2] - a[2]).normalize();
    const grow = (a, d, len, r, level) => {
      const b = [a[0] + d.x * len, a[1] + d.y * len, a[2] + d.z * len];
      const m = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.04, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];
      lv[level].push(tube([a, m, b], (t) => r * (1 - 0.2 * t), 6, 6));
      if (level === 4) { tips.push(b); return; }
      const k = level === 1 ? 3 : 2;
      for (let i = 0; i < k; i++) {
        const nd = d.clone().add(V((rnd() - 0.5) * 1.3, (rnd() - 0.5) * 1.3 - 0.15, (rnd() - 0.5) * 1.3)).normalize();
        grow(b, nd, len * (level > 1 ? 0.62 : 0.7), r * 0.68, level + 1);
      }
    };
    for (const [a, b] of lobar) {
      const d = dir(a, b), len = Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
      lv[0].push(tube([a, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2], b], (t) => 0.11 * (1 - 0.2 * t), 8, 10));
      for (let i = 0; i < 3; i++) grow(b, d.clone().add(V((rnd() - 0.5), (rnd() - 0.5), (rnd() - 0.5))).normalize(), len * 0.7, 0.075, 1);
    }
    part('lobar bronchi', M(merge(lv[0]), mat(0xe8a0a0)));
    part('segmental bronchi', M(merge(lv[1]), mat(0x7fb2e5)));
    part('bronchioles', M(merge(lv[2].concat(lv[3], lv[4])), mat(0x8fd18b)));
    const alv = [];
    for (const p of tips) for (let i = 0; i < 2; i++) alv.push([p[0] + (rnd() - 0.5) * 0.09, p[1] + (rnd() - 0.5) * 0.09, p[2] + (rnd() - 0.5) * 0.09]);
    part('alveoli', many(new THREE.IcosahedronGeometry(0.045, 1), mat(0xf29e6d), alv));
    const lungs = new THREE.Group();
    part('lungs', lungs);
    for (const s of [-1, 1]) {
      const lung = M(ball(8, (v) => {
        v.multiply(V(1.2, 1.75, 1.0));
        if (v.x * s < -0.3) v.x = s * (-0.3 + (v.x * s + 0.3) * 0.3);
        if (v.y > 0) v.x *= 1 - 0.35 * v.y / 1.75;
      }), clear(mat(0xf4b0c0, { opacity: 0.28 })));
      lungs.add(at(lung, s * 1.35, -0.25, 0));
    }
    return g;
  };
})();
