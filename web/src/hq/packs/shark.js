// The "shark" model pack: a great white shark swimming to the right: the torpedo-shaped
// body, dark above and pale below, the pointed snout, the mouth beneath it, the eyes and
// five gill slits, its fins (the tall dorsal fin, the pectoral, pelvic and anal fins, the
// second dorsal fin) and the crescent tail, with the lateral line along its side.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.shark = (THREE, mat) => {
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
    const L = 2.1;
    const prof = (u) => 0.66 * Math.pow(Math.max(0, 1 - u * u), 0.55) * (0.62 + 0.38 * u);
    const geo = ball(28, (v) => {
      const u = v.x, r = prof(u);
      v.set(u * L, v.y * r * 1.05 - 0.04 * u, v.z * r * 0.82);
    });
    const [snoutG, upperG, bellyG] = split(geo, 3, (c) => (c.x > 1.45 ? 0 : c.y < -0.12 + 0.02 * c.x ? 2 : 1));
    part('snout', M(snoutG, mat(0x8da4b8)));
    const body = part('body', new THREE.Group());
    body.add(M(upperG, mat(0x6f8aa3)), M(bellyG, mat(0xd9d6cc)));
    const fin = (pts, t = 0.05) => {
      const sp = new THREE.SplineCurve(pts.map((q) => new THREE.Vector2(q[0], q[1])));
      const sh = new THREE.Shape(sp.getPoints(30));
      return new THREE.ExtrudeGeometry(sh, { depth: t, bevelEnabled: true, bevelThickness: 0.015, bevelSize: 0.015, bevelSegments: 1, curveSegments: 6 }).translate(0, 0, -t / 2);
    };
    const finM = mat(0x64809a);
    part('dorsal fin', M(fin([[0.55, 0.3], [0.3, 0.75], [0.05, 1.05], [-0.15, 1.02], [-0.2, 0.6], [-0.35, 0.28]], 0.07), finM));
    part('second dorsal fin', M(fin([[-1.15, 0.18], [-1.3, 0.36], [-1.4, 0.36], [-1.42, 0.15]], 0.03), finM));
    const pair = (name, pts, x, y, z, rx, ry) => {
      const grp = part(name, new THREE.Group());
      for (const s of [-1, 1]) {
        const f = M(fin(pts, 0.04), finM);
        f.rotation.set(s * rx, s * ry, 0);
        grp.add(at(f, x, y, s * z));
      }
      return grp;
    };
    pair('pectoral fins', [[0.35, 0], [-0.2, -0.55], [-0.45, -0.85], [-0.55, -0.8], [-0.3, -0.2], [-0.25, 0]], 0.75, -0.18, 0.24, -1.0, 0.2);
    pair('pelvic fins', [[0.15, 0], [-0.15, -0.22], [-0.3, -0.25], [-0.2, 0]], -0.75, -0.22, 0.1, -0.6, 0.2);
    part('anal fin', M(fin([[-1.2, -0.12], [-1.35, -0.32], [-1.45, -0.3], [-1.45, -0.1]], 0.03), finM));
    part('caudal fin', M(fin([[-1.85, 0.06], [-2.25, 0.55], [-2.55, 0.95], [-2.62, 0.88], [-2.35, 0.2], [-2.3, -0.05], [-2.55, -0.75], [-2.48, -0.8], [-2.1, -0.3], [-1.85, -0.06]], 0.05), finM));
    const eyes = part('eyes', new THREE.Group());
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.045, 12, 8), mat(0x2a3038)), 1.62, 0.1, s * 0.2));
    const mouth = [];
    for (let i = 0; i <= 12; i++) { const a = -1.3 + (i / 12) * 2.6; mouth.push([1.48 + 0.16 * Math.cos(a), -0.2 - 0.02 * Math.cos(a), 0.24 * Math.sin(a)]); }
    part('mouth', M(tube(mouth, 0.025, 30, 6), mat(0xa84a4a)));
    const gills = [];
    for (const s of [-1, 1]) for (let i = 0; i < 5; i++) {
      const x = 1.32 - i * 0.09, r = prof(x / L);
      gills.push([x, -0.02, s * r * 0.8, [0, 0, 0.15], [1, 1, 1]]);
    }
    part('gill slits', many(new THREE.BoxGeometry(0.018, 0.3, 0.03), mat(0x3d4f60), gills));
    const line = (s) => {
      const pts = [];
      for (let i = 0; i <= 20; i++) { const x = 1.35 - (i / 20) * 3.1, r = prof(x / L); pts.push([x, 0.08 - 0.04 * x / L, s * r * 0.8]); }
      return tube(pts, 0.012, 40, 4);
    };
    part('lateral line', M(merge([line(-1), line(1)]), mat(0xbfd3e0)));
    g.rotation.y = -0.25;
    return g;
  };
})();
