// The "spine" model pack: the human vertebral column from the side and front with its
// natural curves: 7 cervical, 12 thoracic and 5 lumbar vertebrae with the discs between
// them, the sacrum and the coccyx, and the spinal cord in its canal behind the bodies.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.spine = (THREE, mat) => {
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
    // Depth of the column's front line at height y (cm): forward in the neck and low back,
    // backward in the chest, sweeping back again at the sacrum.
    const zAt = (y) => y > 57 ? 2 + 1.5 * Math.sin(Math.PI * (70 - y) / 13) : y > 26 ? 2 - 5 * Math.sin(Math.PI * (57 - y) / 31) : 2 + 2.5 * Math.sin(Math.PI * (26 - y) / 18.5);
    const regions = [['cervical vertebrae', 7, 1.4, 0.5, 1.25, 1.4, 0xf2cf6b], ['thoracic vertebrae', 12, 2.0, 0.6, 1.6, 2.1, 0x7fb2e5], ['lumbar vertebrae', 5, 2.8, 0.9, 2.4, 2.8, 0xe57f8f]];
    let y = 71;
    const discs = [];
    const cyl = new THREE.CylinderGeometry(1, 1, 1, 16).scale(1.2, 1, 1);
    const box = new THREE.BoxGeometry(1, 1, 1);
    const ring = new THREE.TorusGeometry(1, 0.32, 8, 16).rotateX(Math.PI / 2);
    for (const [name, n, h, gap, r0, r1, col] of regions) {
      const bodies = [], sp = [], tr = [], ar = [];
      for (let i = 0; i < n; i++) {
        const r = r0 + ((r1 - r0) * i) / Math.max(1, n - 1), yc = y - h / 2;
        const tilt = Math.atan2(zAt(yc + 1) - zAt(yc - 1), 2);
        const z = zAt(yc);
        bodies.push([0, yc, z, [tilt, 0, 0], [r, h, r]]);
        const back = z - r - 0.9 * r;
        ar.push([0, yc, back + 0.2, [tilt, 0, 0], [r * 0.7, 1.2, r * 0.6]]);
        const len = name[0] === 't' ? 3.2 : name[0] === 'c' ? 1.8 : 2.8, drop = name[0] === 't' ? 0.9 : 0.25;
        sp.push([0, yc - len * drop * 0.5, back - len * 0.45, [tilt - drop, 0, 0], [0.5, 0.7, len]]);
        tr.push([0, yc, back + 0.4, [tilt, 0, 0], [name[0] === 'l' ? 7 : name[0] === 'c' ? 4.8 : 5.5, 0.6, 0.7]]);
        y -= h;
        if (y > 8) discs.push([0, y - gap / 2, zAt(y - gap / 2), [tilt, 0, 0], [r * 1.02, gap, r * 1.02]]);
        y -= gap;
      }
      const grp = part(name, new THREE.Group());
      const m = mat(col);
      grp.add(many(cyl, m, bodies), many(box, m, sp), many(box, m, tr), many(ring, m, ar));
    }
    part('intervertebral discs', many(cyl, mat(0x8fd1c8), discs));
    // Sacrum: five fused vertebrae in a wedge curving back; coccyx: the small tail below.
    const sac = [];
    for (let i = 0; i <= 8; i++) { const t = i / 8; sac.push([0, y - t * 10, 1.8 - 5 * t * t]); }
    part('sacrum', M(tube(sac, (t) => 3.3 * (1 - 0.65 * t), 20, 14).scale(1.3, 1, 0.55), mat(0xf29e6d)));
    const cx = [];
    for (let i = 0; i < 4; i++) cx.push([0, y - 10.6 - i * 1.1, -3.5 - i * 0.35, [0, 0, 0], 1 - i * 0.2]);
    part('coccyx', many(new THREE.SphereGeometry(0.75, 12, 8).scale(1.2, 0.9, 0.9), mat(0xc39be0), cx));
    const cord = [];
    for (let yy = 72; yy >= 18; yy -= 6) cord.push([0, yy, zAt(yy) - 2.7 - (yy > 26 && yy < 57 ? 0.3 : 0)]);
    part('spinal cord', M(tube(cord, 0.5, 60, 10), mat(0xf4e285)));
    g.scale.setScalar(0.055);
    g.position.y = -2;
    return g;
  };
})();
