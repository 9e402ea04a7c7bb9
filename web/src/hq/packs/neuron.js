// The "neuron" model pack: a motor neuron laid out left to right, from the branching
// dendrites and the cell body through the myelinated axon to the axon terminals.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.neuron = (THREE, mat) => {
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
    const soma = mat(0xb06fc4), somaSkin = clear(mat(0xb06fc4, { opacity: 0.72 })), dend = mat(0x9d62b8), myel = mat(0xf0d27a), axonM = mat(0x8a5fb0);
    const body = part('cell body', M(ball(12, (v) => {
      const k = 1 + 0.12 * Math.sin(v.x * 5 + 1) * Math.sin(v.y * 4) + 0.08 * Math.cos(v.z * 6);
      v.multiplyScalar(0.55 * k).multiply(V(1.05, 0.9, 0.85));
    }), somaSkin));
    at(body, -1.9, 0, 0);
    part('nucleus', at(M(new THREE.SphereGeometry(0.2, 20, 14), mat(0x5b3f9e)), -1.95, 0.05, 0.12));
    // Dendrites: tapered branches that fork twice, reaching out all round except the axon's side.
    const dg = [];
    const branch = (a, dir, len, r, depth) => {
      const b = [a[0] + dir.x * len, a[1] + dir.y * len, a[2] + dir.z * len];
      const mid = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.15 * len, (a[1] + b[1]) / 2 + (rnd() - 0.5) * 0.15 * len, (a[2] + b[2]) / 2];
      dg.push(tube([a, mid, b], (t) => r * (1 - 0.55 * t), 8, 6));
      if (depth > 0) for (let k = 0; k < 2; k++) {
        const d = dir.clone().add(V((rnd() - 0.5) * 1.1, (rnd() - 0.5) * 1.1, (rnd() - 0.5) * 0.8)).normalize();
        branch(b, d, len * 0.7, r * 0.5, depth - 1);
      }
    };
    for (let i = 0; i < 7; i++) {
      const a = Math.PI * 0.35 + (i / 6) * Math.PI * 1.3;
      const d = V(Math.cos(a), Math.sin(a), (rnd() - 0.5) * 0.6).normalize();
      branch([-1.9 + d.x * 0.4, d.y * 0.4, d.z * 0.4], d, 0.55, 0.09, 2);
    }
    part('dendrites', M(merge(dg), dend));
    const hill = part('axon hillock', M(new THREE.CylinderGeometry(0.07, 0.22, 0.4, 16), soma));
    hill.rotation.z = -Math.PI / 2;
    at(hill, -1.25, 0, 0);
    // The axon runs to the right with a slight wave; myelin segments sit on it with gaps.
    const path = [];
    for (let i = 0; i <= 8; i++) path.push([-1.1 + i * 0.42, 0.12 * Math.sin(i * 0.9), 0]);
    const curve = new THREE.CatmullRomCurve3(path.map((q) => V(q[0], q[1], q[2])));
    part('axon', M(tube(path, 0.065, 80, 10), axonM));
    const segs = [], nodes = [];
    const cap = new THREE.CapsuleGeometry(0.15, 0.3, 4, 14);
    const ring = new THREE.TorusGeometry(0.08, 0.025, 8, 16);
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    for (let i = 0; i < 6; i++) {
      const t = 0.1 + i * 0.14;
      const p = curve.getPointAt(t), d = curve.getTangentAt(t);
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      segs.push([p.x, p.y, p.z, [e.x, e.y, e.z]]);
      const t2 = t + 0.07, p2 = curve.getPointAt(t2), d2 = curve.getTangentAt(t2);
      q.setFromUnitVectors(V(0, 0, 1), d2); e.setFromQuaternion(q);
      if (i < 5) nodes.push([p2.x, p2.y, p2.z, [e.x, e.y, e.z]]);
    }
    part('myelin sheath', many(cap, myel, segs));
    part('nodes of Ranvier', many(ring, mat(0xe05a5a), nodes));
    // Axon terminals fan out at the far end, each ending in a synaptic knob.
    const end = path[path.length - 1], tg = [], knobs = [];
    for (let i = 0; i < 6; i++) {
      const a = -0.9 + i * 0.36, l = 0.45 + rnd() * 0.2;
      const b = [end[0] + Math.cos(a) * l, end[1] + Math.sin(a) * l, (rnd() - 0.5) * 0.3];
      const m = [end[0] + Math.cos(a) * l * 0.5 - 0.05, end[1] + Math.sin(a) * l * 0.45, b[2] / 2];
      tg.push(tube([end, m, b], (t) => 0.05 * (1 - 0.4 * t), 10, 6));
      knobs.push([b[0], b[1], b[2]]);
    }
    part('axon terminals', M(merge(tg), axonM));
    part('synaptic knobs', many(new THREE.SphereGeometry(0.1, 14, 10), mat(0xf08a4b), knobs));
    const nucleolus = at(M(new THREE.SphereGeometry(0.07, 12, 8), mat(0xe06d8f)), -1.92, 0.09, 0.28);
    g.add(nucleolus);
    return g;
  };
})();
