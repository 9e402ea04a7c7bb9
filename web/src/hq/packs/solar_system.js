// The "solar_system" model pack: the Sun and its eight planets on their orbits, in order out
// from the Sun, sizes and distances squeezed so that all of them fit in one picture.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.solar_system = (THREE, mat) => {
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
    part('Sun', M(new THREE.SphereGeometry(0.75, 48, 32), mat(0xffb52e, { emissive: 0xd9731c })));
    // Stripes made from colours on the vertices, for the gas giants.
    const banded = (r, cols, k) => {
      const geo = new THREE.SphereGeometry(r, 40, 28), p = geo.attributes.position, c = [];
      const tmp = new THREE.Color();
      for (let i = 0; i < p.count; i++) {
        const y = p.getY(i) / r, j = Math.floor((Math.sin(y * k) * 0.5 + 0.5) * cols.length * 0.999);
        tmp.setHex(cols[j]); c.push(tmp.r, tmp.g, tmp.b);
      }
      geo.setAttribute('color', new THREE.Float32BufferAttribute(c, 3));
      return geo;
    };
    const vc = () => new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.6 });
    const list = [
      ['Mercury', 1.25, 0.1, 0xa6a6a6], ['Venus', 1.6, 0.17, 0xe3bb76], ['Earth', 2.0, 0.18, 0x3a7bd5],
      ['Mars', 2.4, 0.13, 0xc1440e], ['Jupiter', 3.25, 0.46, null], ['Saturn', 4.05, 0.38, null],
      ['Uranus', 4.7, 0.27, 0x7fd6e0], ['Neptune', 5.25, 0.26, 0x3f5fd4],
    ];
    const orbits = new THREE.Group();
    list.forEach(([name, r, size, col], i) => {
      const a = 2.9 - i * 0.37;
      const x = Math.cos(a) * r, z = Math.sin(a) * r;
      let geo = new THREE.SphereGeometry(size, 32, 22), m = mat(col);
      if (name === 'Jupiter') geo = banded(size, [0xc99a6b, 0xe8d3b0, 0xb5764a], 9), m = vc();
      if (name === 'Saturn') geo = banded(size, [0xe3cf9a, 0xcfb079], 7), m = vc();
      const planet = part(name, at(M(geo, m), x, 0, z));
      if (name === 'Saturn') {
        const ring = M(new THREE.RingGeometry(size * 1.3, size * 2.2, 48), two(mat(0xd9c08a, { opacity: 0.8 })));
        ring.rotation.x = -Math.PI / 2 + 0.45;
        planet.add(ring);
      }
      if (name === 'Earth') part('Moon', at(M(new THREE.SphereGeometry(0.06, 16, 12), mat(0xd0d0d0)), x + 0.3, 0.1, z));
      const o = M(new THREE.TorusGeometry(r, 0.014, 4, 160), mat(0x9aa3b6, { opacity: 0.75 }));
      o.rotation.x = Math.PI / 2;
      orbits.add(o);
    });
    part('orbits', orbits);
    const rocks = [];
    for (let i = 0; i < 420; i++) {
      const a = rnd() * Math.PI * 2, r = 2.7 + rnd() * 0.3;
      rocks.push([Math.cos(a) * r, (rnd() - 0.5) * 0.08, Math.sin(a) * r, [rnd() * 3, rnd() * 3, 0], 0.5 + rnd()]);
    }
    part('asteroid belt', many(new THREE.IcosahedronGeometry(0.025, 0), mat(0x9c8e7e), rocks));
    g.rotation.x = 0.25;
    return g;
  };
})();
