// The "elephant" model pack: an African elephant facing right: the large body on four
// pillar legs, the head with its big fan-shaped ears, the long trunk hanging to the
// ground, the tusks, and the thin tail with its tuft.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.elephant = (THREE, mat) => {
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
    const grey = (c) => mat(c);
    part('body', at(M(ball(14, (v) => {
      v.multiply(V(1.35, 0.88, 0.8));
      if (v.y > 0.4) v.y += 0.08 * Math.exp(-Math.pow(v.x - 0.6, 2) * 4);
    }), grey(0x8f9299)), 0, 2.1, 0));
    part('head', at(M(ball(10, (v) => { v.multiply(V(0.62, 0.68, 0.55)); if (v.y > 0.3) v.y += 0.08; }), grey(0x9a9da4)), 1.5, 2.45, 0));
    const earShape = new THREE.Shape();
    const ep = [[0, 0.45], [-0.45, 0.6], [-0.9, 0.35], [-1.05, -0.2], [-0.8, -0.75], [-0.35, -0.95], [-0.1, -0.5], [0, -0.1]];
    earShape.setFromPoints(new THREE.SplineCurve(ep.concat([ep[0]]).map((q) => new THREE.Vector2(q[0], q[1]))).getPoints(50));
    const ears = part('ears', new THREE.Group());
    for (const s of [-1, 1]) {
      const e = M(new THREE.ExtrudeGeometry(earShape, { depth: 0.05, bevelEnabled: true, bevelThickness: 0.02, bevelSize: 0.02, bevelSegments: 1 }), grey(0x9e9396));
      e.rotation.y = s * 0.4 + (s < 0 ? Math.PI : 0);
      e.scale.x = s < 0 ? -1 : 1;
      ears.add(at(e, 1.38, 2.55, s * 0.4));
    }
    // The trunk hangs from between the eyes, tapering, its tip turned forward.
    part('trunk', M(tube([[1.95, 2.45, 0], [2.2, 2.0, 0], [2.3, 1.4, 0], [2.25, 0.8, 0], [2.3, 0.35, 0], [2.5, 0.2, 0]], (t) => 0.2 - 0.13 * t, 60, 14), grey(0x8a8d94)));
    const tusks = part('tusks', new THREE.Group());
    for (const s of [-1, 1]) tusks.add(M(tube([[1.85, 2.05, s * 0.22], [2.15, 1.7, s * 0.3], [2.5, 1.6, s * 0.34], [2.75, 1.78, s * 0.3]], (t) => 0.075 * (1 - 0.85 * t), 24, 10), mat(0xf0e6c8)));
    const eyes = part('eyes', new THREE.Group());
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.05, 10, 8), mat(0x4a3322)), 1.85, 2.6, s * 0.38));
    const legs = part('legs', new THREE.Group()), nails = [];
    for (const [x, z] of [[0.85, 0.36], [0.85, -0.36], [-0.85, 0.36], [-0.85, -0.36]]) {
      legs.add(M(tube([[x, 1.75, z], [x + (x > 0 ? 0.03 : -0.05), 1.0, z], [x, 0.12, z]], (t) => 0.36 - 0.09 * t, 16, 16), grey(0x868990)));
      legs.add(at(M(new THREE.SphereGeometry(0.36, 16, 10), grey(0x868990)), x, 1.75, z));
      legs.add(at(M(new THREE.CylinderGeometry(0.3, 0.33, 0.14, 18), grey(0x868990)), x, 0.07, z));
      for (let k = -1; k <= 1; k++) nails.push([x + 0.26 * Math.cos(k * 0.5), 0.06, z + 0.26 * Math.sin(k * 0.5), [0, 0, 0], 1]);
    }
    part('toenails', many(new THREE.SphereGeometry(0.07, 10, 6).scale(0.6, 0.7, 1), mat(0xd8cfb8), nails));
    const tail = part('tail', new THREE.Group());
    tail.add(M(tube([[-1.3, 2.3, 0], [-1.45, 1.9, 0], [-1.5, 1.35, 0]], 0.035, 16, 6), grey(0x7d8088)));
    tail.add(at(M(new THREE.ConeGeometry(0.06, 0.22, 8), mat(0x5f5550)), -1.5, 1.25, 0));
    g.position.y = -1.4;
    return g;
  };
})();
