// The "tree" model pack: an apple tree: the roots spreading in the soil below, the trunk,
// the branches forking into a rounded crown of leaves, and the fruits among them.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.tree = (THREE, mat) => {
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
    const bark = mat(0x8d6e4a);
    const trunkPts = [[0, -0.1, 0], [0.05, 0.6, 0.02], [-0.04, 1.2, 0], [0, 1.6, 0]];
    part('trunk', M(tube(trunkPts, (t) => 0.2 - 0.08 * t, 24, 14), bark));
    const br = [], tips = [];
    const grow = (a, d, len, r, depth) => {
      const b = [a[0] + d.x * len, a[1] + d.y * len, a[2] + d.z * len];
      const m = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.1, (a[1] + b[1]) / 2 + 0.03, (a[2] + b[2]) / 2 + (rnd() - 0.5) * 0.1];
      br.push(tube([a, m, b], (t) => r * (1 - 0.3 * t), 6, 7));
      if (depth <= 1) tips.push(V(b[0], b[1], b[2]));
      if (depth === 0) return;
      for (let i = 0; i < 3; i++) {
        const nd = d.clone().add(V((rnd() - 0.5) * 1.3, 0.1 + rnd() * 0.6, (rnd() - 0.5) * 1.3)).normalize();
        grow(b, nd, len * 0.74, r * 0.62, depth - 1);
      }
    };
    for (let i = 0; i < 5; i++) {
      const a = (i / 5) * Math.PI * 2 + 0.3;
      grow([0, 1.45, 0], V(Math.cos(a) * 0.75, 0.75, Math.sin(a) * 0.75).normalize(), 0.75, 0.1, 3);
    }
    part('branches', M(merge(br), bark));
    // Leaves gather round the twig ends; two greens so the crown has some depth.
    const sh = new THREE.Shape();
    sh.moveTo(0, 0); sh.quadraticCurveTo(0.05, 0.04, 0.12, 0); sh.quadraticCurveTo(0.05, -0.04, 0, 0);
    const leafGeo = new THREE.ShapeGeometry(sh, 3);
    const lv = [];
    for (const t of tips) for (let k = 0; k < 20; k++)
      lv.push([t.x + (rnd() - 0.5) * 0.6, t.y + (rnd() - 0.4) * 0.5, t.z + (rnd() - 0.5) * 0.6, [rnd() * 6, rnd() * 6, rnd() * 6], 1.6 + rnd() * 0.8]);
    const leaves = part('leaves', many(leafGeo, two(mat(0xffffff)), lv));
    const c1 = new THREE.Color(0x4caf50), c2 = new THREE.Color(0x2e7d32), c3 = new THREE.Color(0x7cb342);
    lv.forEach((_, i) => leaves.setColorAt(i, [c1, c2, c3][i % 3]));
    const fr = [];
    for (let i = 0; i < tips.length; i += 3) { const t = tips[i], o = V(t.x, 0, t.z).normalize().multiplyScalar(0.12); fr.push([t.x + o.x, t.y - 0.12, t.z + o.z]); }
    part('fruits', many(new THREE.SphereGeometry(0.085, 14, 10), mat(0xd32f2f), fr));
    // Roots fan out and down under the soil line at y = 0.
    const rt = [];
    for (let i = 0; i < 7; i++) {
      const a = (i / 7) * Math.PI * 2, l = 0.9 + rnd() * 0.4;
      const c = Math.cos(a), s = Math.sin(a);
      rt.push(tube([[0, 0.05, 0], [c * 0.3, -0.15, s * 0.3], [c * l * 0.7, -0.4, s * l * 0.7], [c * l, -0.65 - rnd() * 0.2, s * l]], (t) => 0.09 * (1 - 0.85 * t), 14, 6));
      rt.push(tube([[c * 0.5, -0.25, s * 0.5], [c * 0.6 + s * 0.2, -0.5, s * 0.6 - c * 0.2], [c * 0.7 + s * 0.35, -0.8, s * 0.7 - c * 0.35]], (t) => 0.03 * (1 - 0.8 * t), 8, 5));
    }
    part('roots', M(merge(rt), mat(0xb08960)));
    part('soil', at(M(new THREE.CylinderGeometry(1.5, 1.5, 0.9, 48), clear(mat(0xa1806a, { opacity: 0.3 }))), 0, -0.45, 0));
    return g;
  };
})();
