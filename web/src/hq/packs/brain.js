// The "brain" model pack: the human brain from the side and above: the two cerebral
// hemispheres with their folds, each cut into its four lobes, the cerebellum below them at
// the back, and the brain stem running down into the spinal cord.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.brain = (THREE, mat) => {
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
    // One hemisphere; s is +1 for the left (x > 0) and -1 for the right.
    const hemi = (s) => {
      const geo = ball(30, (v) => {
        const n = Math.sin(11 * v.x + 3 * Math.sin(9 * v.z)) + Math.sin(10 * v.y + 3 * Math.sin(8 * v.x + 1)) + Math.sin(12 * v.z + 3 * Math.sin(10 * v.y));
        const r = 1.012 - 0.05 * Math.exp(-6 * n * n);
        let x = v.x * s < 0 ? v.x * 0.3 : v.x * 0.62, y = v.y * 0.74, z = v.z * 1.05;
        // The underside is flatter, except where the temporal lobe hangs down.
        const temp = Math.exp(-Math.pow((z - 0.1) / 0.45, 2));
        if (y < 0) y *= 0.55 + 0.35 * temp;
        v.set((x + s * 0.28) * r, y * r, z * r);
      });
      return geo;
    };
    // The lobes: the central sulcus slants forward going down, the lateral fissure rises
    // going back, the occipital lobe is the back pole.
    const pick = (s) => (c) => {
      const x = c.x * s, y = c.y, z = c.z;
      if (z < -0.68 + 0.12 * y) return 3;
      if (y < -0.2 + 0.39 * (0.5 - z) && z < 0.62 && x > 0.08) return 2;
      if (z > 0.15 - 0.42 * y) return 0;
      return 1;
    };
    const lobes = ['frontal lobe', 'parietal lobe', 'temporal lobe', 'occipital lobe'].map((n) => part(n, new THREE.Group()));
    const cols = [0xe57f8f, 0x6fa8dc, 0x8fcf7f, 0xf0c05a];
    for (const s of [-1, 1]) split(hemi(s), 4, pick(s)).forEach((geo, i) => lobes[i].add(M(geo, mat(cols[i]))));
    // The cerebellum: two rounded halves with fine horizontal folds.
    const cb = part('cerebellum', M(ball(16, (v) => {
      const r = 1 + 0.025 * Math.sin(v.y * 40);
      v.multiply(V(0.68, 0.3, 0.42)).multiplyScalar(r);
      v.y -= 0.06 * Math.exp(-v.x * v.x * 40);
    }), mat(0xb58ad6)));
    at(cb, 0, -0.42, -0.6);
    const bs = new THREE.Group();
    part('brain stem', bs);
    const sm = mat(0xe0a46f);
    bs.add(M(tube([[0, 0.05, -0.05], [0, -0.35, -0.15], [0, -0.65, -0.26], [0, -0.85, -0.32]], (t) => 0.21 - 0.07 * t, 24, 14), sm));
    bs.add(at(M(new THREE.SphereGeometry(0.22, 20, 14).scale(1, 0.8, 0.85), sm), 0, -0.42, -0.1));
    part('spinal cord', M(tube([[0, -0.8, -0.31], [0, -1.05, -0.36], [0, -1.3, -0.4]], 0.12, 16, 12), mat(0xf2cf8a)));
    // Turned so that the usual three-quarter views show one side with all four lobes.
    g.rotation.y = -Math.PI / 4;
    return g;
  };
})();
