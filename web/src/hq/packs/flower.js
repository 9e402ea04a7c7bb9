// The "flower" model pack: a five-petalled flower (like a wild rose) opened to show its
// parts: petals and sepals, the stamens (filaments carrying anthers), the pistil (stigma,
// style and ovary) on the receptacle, and the stem with its leaves.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.flower = (THREE, mat) => {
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
    const head = new THREE.Group();
    g.add(head);
    head.rotation.x = 0.55;
    head.position.y = 0.4;
    // A petal: a curved blade pointing along +x, cupped upwards towards its tip.
    const blade = (L, W, cup, shape) => {
      const geo = new THREE.PlaneGeometry(1, 1, 10, 8), p = geo.attributes.position;
      for (let i = 0; i < p.count; i++) {
        const u = p.getX(i), v = p.getY(i) + 0.5, w = W * shape(v);
        p.setXYZ(i, v * L, cup * v * v + 0.25 * u * u * W, u * w);
      }
      geo.computeVertexNormals();
      return geo;
    };
    // Obovate: narrow at the base, widest near the rounded tip.
    const petal = blade(1.15, 1.05, 0.35, (v) => 0.12 + 0.88 * (v < 0.72 ? Math.sin((Math.PI / 2) * (v / 0.72)) : Math.sqrt(Math.max(0, 1 - Math.pow((v - 0.72) / 0.28, 2)))));
    const ring = (n, off, y) => Array.from({ length: n }, (_, i) => [0, y, 0, [0, off + (i / n) * Math.PI * 2, 0]]);
    part('petals', many(petal, two(mat(0xe84a7f)), ring(5, 0, 0.06)), head);
    const sepal = blade(0.7, 0.28, -0.2, (v) => Math.sin(Math.PI * Math.pow(v, 0.6)));
    part('sepals', many(sepal, two(mat(0x4f9a3a)), ring(5, Math.PI / 5, -0.02)), head);
    part('receptacle', at(M(new THREE.SphereGeometry(0.2, 20, 14).scale(1, 0.6, 1), mat(0x7cb342)), 0, -0.04, 0), head);
    part('ovary', at(M(new THREE.SphereGeometry(0.13, 18, 12).scale(1, 1.2, 1), mat(0xc0ca33)), 0, 0.14, 0), head);
    part('style', at(M(new THREE.CylinderGeometry(0.03, 0.04, 0.4, 10), mat(0xaed581)), 0, 0.45, 0), head);
    part('stigma', at(M(ball(3, (v) => { v.multiplyScalar(0.08); v.y *= 0.6; v.x *= 1 + 0.3 * Math.cos(v.z * 60); }), mat(0xff8f00)), 0, 0.67, 0), head);
    // Stamens: a ring of filaments bending outwards, each tipped with an anther.
    const fil = [], anth = [];
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2 + 0.1, r0 = 0.16, r1 = 0.36 + 0.05 * (i % 2), h = 0.42 + 0.06 * (i % 3);
      const c = Math.cos(a), s = Math.sin(a);
      fil.push(tube([[c * r0, 0.08, s * r0], [c * (r0 + r1) * 0.45, h * 0.6, s * (r0 + r1) * 0.45], [c * r1, h, s * r1]], 0.012, 8, 5));
      anth.push([c * r1, h + 0.03, s * r1, [0, -a, 0.3], 1]);
    }
    part('filaments', M(merge(fil), mat(0xf0e68c)), head);
    part('anthers', many(new THREE.CapsuleGeometry(0.03, 0.05, 3, 8).rotateX(Math.PI / 2), mat(0xfbc02d), anth), head);
    part('stem', M(tube([[0, 0.35, 0], [0, -0.6, -0.15], [0.1, -1.6, -0.2], [0, -2.6, 0]], 0.06, 30, 8), mat(0x558b2f)));
    const leaf = (L) => {
      const sh = new THREE.Shape();
      sh.moveTo(0, 0); sh.quadraticCurveTo(L * 0.35, L * 0.28, L, 0); sh.quadraticCurveTo(L * 0.35, -L * 0.28, 0, 0);
      const geo = new THREE.ShapeGeometry(sh, 10), p = geo.attributes.position;
      for (let i = 0; i < p.count; i++) p.setZ(i, -0.3 * Math.pow(p.getX(i) / L, 2) * L + 0.5 * Math.abs(p.getY(i)));
      geo.computeVertexNormals();
      return geo;
    };
    const leaves = new THREE.Group();
    part('leaves', leaves, g);
    [[0.1, -1.2, -0.18, 0.5, 0.9], [-0.05, -1.9, -0.15, Math.PI - 0.4, 0.8]].forEach(([x, y, z, a, L]) => {
      const l = at(M(leaf(L), two(mat(0x689f38))), x, y, z);
      l.rotation.set(-Math.PI / 2 + 0.5, 0, a);
      leaves.add(l);
    });
    return g;
  };
})();
