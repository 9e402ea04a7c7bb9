// The "hand_bones" model pack: the 27 bones of the right hand from the back, with the ends
// of the forearm bones: eight carpals in two rows, five metacarpals, and the phalanges
// (proximal, middle and distal; the thumb has no middle one).
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.hand_bones = (THREE, mat) => {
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
    const boneGeo = (r, k) => {
      const pts = [];
      for (let i = 0; i <= 14; i++) {
        const y = i / 14, e = Math.exp(-Math.pow(y / 0.12, 2)) + 0.8 * Math.exp(-Math.pow((1 - y) / 0.12, 2));
        const cap = Math.sqrt(Math.max(0, Math.min(1, Math.min(y, 1 - y) * 14)));
        pts.push([Math.max(0.001, r * (1 + k * e) * cap), y]);
      }
      return lathe(pts, 14);
    };
    const bone = (a, b, r, k = 0.5) => span(boneGeo(r, k), a, b);
    const group = (name, list, col) => part(name, M(merge(list), mat(col)));
    group('radius', [bone([-1.6, -9, 0], [-1.5, -0.9, 0], 1.0, 0.6)], 0xc39be0);
    group('ulna', [bone([1.9, -9, -0.2], [1.7, -1.2, -0.2], 0.75, 0.5)], 0x9fd0c8);
    const carp = [];
    [[-1.8, 0.2, 0.75], [-0.55, 0.35, 0.7], [0.6, 0.3, 0.65], [1.55, 0.15, 0.5], [-2.0, 1.75, 0.65], [-0.9, 1.9, 0.55], [0.2, 1.85, 0.7], [1.35, 1.75, 0.7]].forEach((c, i) =>
      carp.push(ball(3, (v) => v.multiply(V(c[2] * 1.35, c[2] * 1.15, c[2] * 0.9)).applyAxisAngle(V(0, 0, 1), i * 0.4)).translate(c[0], c[1], 0)));
    group('carpals', carp, 0xf2cf6b);
    // Each ray: base point, angle from straight up, bone lengths from metacarpal outwards.
    const rays = [[-2.1, 2.4, -0.62, [4.4, 3.2, 0, 2.4]], [-1.0, 2.7, -0.1, [6.8, 4.0, 2.4, 1.8]], [0.1, 2.8, 0, [6.4, 4.5, 2.8, 2.0]],
      [1.1, 2.7, 0.08, [5.8, 4.2, 2.6, 1.9]], [1.95, 2.5, 0.18, [5.2, 3.5, 1.9, 1.7]]];
    const lists = [[], [], [], []], radii = [0.62, 0.55, 0.48, 0.42];
    for (const [x, y, a, lens] of rays) {
      let p = [x, y, 0];
      const d = [Math.sin(a), Math.cos(a)];
      lens.forEach((l, k) => {
        if (!l) return;
        const q = [p[0] + d[0] * l, p[1] + d[1] * l, 0];
        lists[k].push(bone(p, q, radii[k] * (x < -1.5 ? 1.1 : 1), k === 3 ? 0.3 : 0.5));
        p = [q[0] + d[0] * 0.15, q[1] + d[1] * 0.15, 0];
      });
    }
    group('metacarpals', lists[0], 0x7fb2e5);
    group('proximal phalanges', lists[1], 0x8fd18b);
    group('middle phalanges', lists[2], 0xf29e6d);
    group('distal phalanges', lists[3], 0xe57f8f);
    g.scale.setScalar(0.2);
    g.position.y = -0.5;
    return g;
  };
})();
