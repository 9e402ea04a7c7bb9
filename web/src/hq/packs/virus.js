// The "virus" model pack: an enveloped virus cut open, with spike proteins on its envelope,
// the matrix layer under it and the capsid holding the coiled RNA genome.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.virus = (THREE, mat) => {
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
    const R = 1.5;
    // Fibonacci points cover the sphere evenly.
    const pts = (n) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const y = 1 - (2 * (i + 0.5)) / n, r = Math.sqrt(1 - y * y), a = i * 2.39996;
        out.push(V(Math.cos(a) * r, y, Math.sin(a) * r));
      }
      return out;
    };
    // The open wedge faces the viewer: directions with x > 0 and z > 0 are left out.
    const open = (d) => d.x > 0.05 && d.z > 0.05;
    const shell = (r, m) => M(new THREE.SphereGeometry(r, 48, 32, Math.PI, Math.PI * 1.5), two(m));
    part('envelope', shell(R, mat(0xd98c5f)));
    part('matrix protein layer', shell(R * 0.9, mat(0xe8c170)));
    const spikes = new THREE.Group(), stalks = [], heads = [], mps = [];
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    for (const d of pts(70)) {
      if (open(d)) continue;
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      const rot = [e.x, e.y, e.z];
      stalks.push([d.x * (R + 0.2), d.y * (R + 0.2), d.z * (R + 0.2), rot]);
      heads.push([d.x * (R + 0.45), d.y * (R + 0.45), d.z * (R + 0.45), rot]);
    }
    spikes.add(many(new THREE.CylinderGeometry(0.05, 0.07, 0.42, 8), mat(0xc0392b), stalks));
    spikes.add(many(new THREE.SphereGeometry(0.17, 12, 8), mat(0xe74c3c), heads));
    part('spike proteins', spikes);
    for (const d of pts(160)) {
      if (open(d)) continue;
      mps.push([d.x * R, d.y * R, d.z * R, [0, 0, 0], 1]);
    }
    part('membrane proteins', many(new THREE.IcosahedronGeometry(0.06, 0), mat(0x5dade2), mps));
    const cap = part('capsid', M(new THREE.IcosahedronGeometry(0.85, 1), clear(mat(0x48c9b0, { opacity: 0.55 }))));
    cap.material.flatShading = true;
    // The genome: one strand coiled inside the capsid.
    const coil = [];
    for (let i = 0; i <= 120; i++) {
      const t = i / 120, a = t * Math.PI * 14;
      const r = 0.55 * Math.sin(t * Math.PI) + 0.05;
      coil.push([Math.cos(a) * r, (t - 0.5) * 1.2, Math.sin(a) * r]);
    }
    part('RNA genome', M(tube(coil, 0.04, 360, 6), mat(0xf4d03f)));
    return g;
  };
})();
