// The "plant_cell" model pack: a plant cell opened at the front, its wall and membrane
// round a large central vacuole, the nucleus, chloroplasts and the other organelles.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.plant_cell = (THREE, mat) => {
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
    const W = 3.2, H = 2.2, D = 1.8, t = 0.1;
    // The wall: a box with its front face left off so the inside shows.
    const wall = new THREE.Group();
    part('cell wall', wall);
    const wm = mat(0x4e9a3a);
    const slab = (w, h, d, x, y, z, parent, m) => parent.add(at(M(new THREE.BoxGeometry(w, h, d), m), x, y, z));
    slab(W + 2 * t, H + 2 * t, t, 0, 0, -D / 2 - t / 2, wall, wm);
    for (const s of [-1, 1]) {
      slab(t, H + 2 * t, D + t, s * (W / 2 + t / 2), 0, -t / 2, wall, wm);
      slab(W, t, D + t, 0, s * (H / 2 + t / 2), -t / 2, wall, wm);
    }
    const mem = new THREE.Group();
    part('cell membrane', mem);
    const mm = mat(0xe3c565);
    const e = 0.03;
    slab(W, H, e, 0, 0, -D / 2 + e / 2, mem, mm);
    for (const s of [-1, 1]) {
      slab(e, H, D, s * (W / 2 - e / 2), 0, 0, mem, mm);
      slab(W, e, D, 0, s * (H / 2 - e / 2), 0, mem, mm);
    }
    part('cytoplasm', M(new THREE.BoxGeometry(W - 0.08, H - 0.08, D - 0.1), clear(mat(0xcfe8d0, { opacity: 0.18 }))));
    // The central vacuole fills most of the cell.
    part('central vacuole', at(M(ball(4, (v) => { v.multiply(V(0.95, 0.68, 0.6)); v.x += 0.06 * Math.sin(v.y * 6); }), mat(0x7fb8e6, { opacity: 0.8 })), 0.48, 0.05, -0.1));
    part('nucleus', at(M(new THREE.SphereGeometry(0.42, 32, 22), mat(0x8e5ea2)), -0.95, 0.35, 0.25));
    part('nucleolus', at(M(new THREE.SphereGeometry(0.15, 20, 14), mat(0xd35d7f)), -0.92, 0.4, 0.6));
    // Chloroplasts: green lozenges round the edges, with stacks (grana) inside each.
    const spots = [[-1.2, -0.7], [-0.5, -0.85], [0.3, -0.85], [1.1, -0.8], [1.35, 0.2], [1.3, 0.8], [0.5, 0.85], [-0.3, 0.9], [-1.35, -0.15]];
    const cl = [], gr = [];
    spots.forEach((p, i) => {
      const z = 0.35 + (i % 3) * 0.15, a = rnd() * Math.PI;
      cl.push([p[0], p[1], z, [0, 0, a], [1, 0.55, 0.5]]);
      for (let k = -1; k <= 1; k++) gr.push([p[0] + Math.cos(a) * k * 0.13, p[1] + Math.sin(a) * k * 0.13, z + 0.1, [Math.PI / 2, 0, 0], 1]);
    });
    const cg = new THREE.Group();
    part('chloroplasts', cg);
    cg.add(many(new THREE.SphereGeometry(0.26, 20, 14), mat(0x3fae3f), cl));
    cg.add(many(new THREE.CylinderGeometry(0.055, 0.055, 0.08, 12), mat(0x1e7a2a), gr));
    const mi = [];
    [[-0.6, 0.1], [0.9, -0.35], [-1.3, 0.85], [0.05, -0.5]].forEach((p, i) => mi.push([p[0], p[1], 0.6, [0, 0, i * 0.9], [1, 0.5, 0.5]]));
    part('mitochondria', many(new THREE.CapsuleGeometry(0.08, 0.2, 4, 12).rotateZ(Math.PI / 2), mat(0xe67e22), mi));
    // Golgi apparatus: a stack of curved flat sacs; endoplasmic reticulum: folds by the nucleus.
    const go = [];
    for (let k = 0; k < 4; k++) go.push(new THREE.TorusGeometry(0.28 - k * 0.03, 0.03, 6, 20, Math.PI * 0.8).scale(1, 1, 0.5).translate(0, k * 0.07, 0));
    const golgi = part('Golgi apparatus', M(merge(go), mat(0xe84393)));
    golgi.rotation.set(Math.PI / 2.5, 0, 0.3);
    at(golgi, 0.75, -0.45, 0.65);
    const er = [];
    for (let k = 0; k < 3; k++) {
      const r = 0.5 + k * 0.08, pts = [];
      for (let i = 0; i <= 24; i++) {
        const a = -2.5 + (i / 24) * 2.9;
        pts.push([Math.cos(a) * r + 0.03 * Math.sin(i * 2), Math.sin(a) * r * 0.9 + 0.03 * Math.cos(i * 3), 0.04 * Math.sin(i)]);
      }
      er.push(tube(pts, 0.025, 60, 6));
    }
    const erm = part('endoplasmic reticulum', M(merge(er), mat(0x5b8def)));
    at(erm, -0.95, 0.35, 0.25);
    const rb = [];
    for (let i = 0; i < 80; i++) rb.push([(rnd() - 0.5) * (W - 0.4), (rnd() - 0.5) * (H - 0.4), 0.55 + rnd() * 0.3]);
    part('ribosomes', many(new THREE.IcosahedronGeometry(0.025, 0), mat(0x2c3e91), rb));
    return g;
  };
})();
