// The "mushroom" model pack: a fly agaric, the red-capped toadstool with white scales: the
// cap, the gills under it, the ring on the stem, the stem rising from its volva, and the
// threads of mycelium spreading in the ground.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.mushroom = (THREE, mat) => {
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
    const H = 1.9;
    // The cap: a dome from the rim to the top, then back under itself to the stem.
    const capPts = [];
    for (let i = 0; i <= 16; i++) { const a = (i / 16) * Math.PI / 2; capPts.push([1.25 * Math.cos(a), H + 0.62 * Math.sin(a)]); }
    capPts.reverse();
    capPts.push([1.22, H - 0.06], [0.9, H - 0.04], [0.2, H + 0.05]);
    capPts[0][0] = 0.001;
    part('cap', M(lathe(capPts, 48), two(mat(0xd7263d))));
    const warts = [];
    for (let i = 0; i < 70; i++) {
      const y = 1 - (i + 0.5) / 70 * 0.85, r = Math.sqrt(1 - y * y), a = i * 2.39996;
      const x = Math.cos(a) * r, z = Math.sin(a) * r;
      warts.push([x * 1.25, H + y * 0.62 + 0.01, z * 1.25, [0, 0, 0], 0.6 + 0.6 * ((i * 7) % 5) / 5]);
    }
    part('scales', many(new THREE.SphereGeometry(0.06, 8, 6).scale(1, 0.45, 1), mat(0xf3ead8), warts));
    // Gills: thin plates radiating under the cap from the stem to the rim.
    const gl = [];
    for (let i = 0; i < 64; i++) {
      const a = (i / 64) * Math.PI * 2, r0 = i % 2 ? 0.55 : 0.25, r1 = 1.15, c = (r0 + r1) / 2;
      gl.push([Math.cos(a) * c, H - 0.06, Math.sin(a) * c, [0, -a, 0], [r1 - r0, 1, 1]]);
    }
    part('gills', many(new THREE.BoxGeometry(1, 0.13, 0.012), mat(0xf0dcc0), gl));
    part('stem', M(lathe([[0.001, 0.05], [0.33, 0.08], [0.38, 0.25], [0.26, 0.6], [0.21, 1.2], [0.19, H - 0.05], [0.001, H - 0.05]], 32), mat(0xeadcb8)));
    part('ring', M(lathe([[0.2, H - 0.45], [0.3, H - 0.55], [0.42, H - 0.78], [0.4, H - 0.82], [0.26, H - 0.6], [0.21, H - 0.55]], 36), two(mat(0xf3e7c7))));
    part('volva', M(lathe([[0.3, 0.0], [0.45, 0.06], [0.48, 0.2], [0.42, 0.33], [0.38, 0.3], [0.39, 0.12], [0.3, 0.05]], 32), two(mat(0xd9c39a))));
    const my = [];
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2 + rnd() * 0.3, l = 0.9 + rnd() * 0.9, c = Math.cos(a), s = Math.sin(a);
      my.push(tube([[c * 0.2, 0.02, s * 0.2], [c * l * 0.4 + s * 0.1, -0.12, s * l * 0.4 - c * 0.1], [c * l * 0.75 - s * 0.1, -0.2, s * l * 0.75 + c * 0.1], [c * l, -0.3, s * l]], 0.014, 16, 4));
    }
    part('mycelium', M(merge(my), mat(0xe2d3b3)));
    part('soil', at(M(new THREE.CylinderGeometry(1.9, 1.9, 0.4, 48), clear(mat(0x7a5a45, { opacity: 0.35 }))), 0, -0.2, 0));
    g.position.y = -1;
    return g;
  };
})();
