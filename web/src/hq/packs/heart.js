// The "heart" model pack: a human heart seen from the front: the two ventricles with the
// apex pointing down to the left, the two atria above them, the aortic arch with its
// branches, the pulmonary trunk, the venae cavae, the pulmonary veins and the coronary
// arteries on the surface. Loaded by the engine on first use of bl.model('heart').
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.heart = (THREE, mat) => {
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
    // A chamber: an egg drawn out to a blunt point, the point turned by `turn` about z.
    const chamber = (sx, sy, sz, taper, turn) => {
      const geo = ball(14, (v) => {
        if (v.y < 0) { const k = 1 + taper * v.y; v.x *= k; v.z *= k; v.y *= 1.25; }
        v.multiply(V(sx, sy, sz));
      });
      return geo.rotateZ(turn);
    };
    const lv = part('left ventricle', M(chamber(0.85, 1.2, 0.8, 0.55, 0.55), mat(0xb23a48)));
    at(lv, 0.35, -0.3, -0.15);
    const rv = part('right ventricle', M(chamber(0.82, 0.95, 0.55, 0.45, 0.45), mat(0xcf5f5c)));
    at(rv, -0.3, -0.1, 0.38);
    // Atria sit above; each has a small ear-like auricle reaching forward.
    const atrium = (name, x, y, z, r, col, ax, ay, az) => {
      const grp = new THREE.Group();
      grp.add(at(M(ball(8, (v) => v.multiplyScalar(r).multiply(V(1, 0.85, 1))), mat(col)), x, y, z));
      const ear = M(ball(6, (v) => { v.multiply(V(0.3, 0.15, 0.2)); v.y += 0.03 * Math.sin(v.x * 12); }), mat(col));
      ear.rotation.z = ax > x ? -0.4 : 0.4;
      grp.add(at(ear, ax, ay, az));
      return part(name, grp);
    };
    atrium('right atrium', -0.85, 0.55, 0.0, 0.58, 0x9a5fa8, -0.45, 0.75, 0.5);
    atrium('left atrium', 0.55, 0.7, -0.5, 0.5, 0xd47a86, 0.8, 0.75, 0.2);
    // The aorta rises from the left ventricle, arches back over the pulmonary trunk and
    // runs down behind the heart; its three branches leave the top of the arch.
    const ao = new THREE.Group();
    part('aorta', ao);
    const red = mat(0xe0413f);
    ao.add(M(tube([[0.05, 0.35, 0], [-0.05, 1.1, 0.05], [0, 1.75, -0.1], [0.45, 2.1, -0.45], [0.85, 1.7, -0.85], [0.9, 0.8, -0.95], [0.9, -0.2, -0.95]], 0.25, 80, 16), red));
    [[-0.05, 1.9, -0.15, -0.35, 2.7, -0.1], [0.25, 2.08, -0.35, 0.3, 2.75, -0.35], [0.55, 2.05, -0.55, 0.75, 2.65, -0.65]].forEach((b) =>
      ao.add(M(tube([[b[0], b[1], b[2]], [(b[0] + b[3]) / 2, (b[1] + b[4]) / 2 + 0.05, (b[2] + b[5]) / 2], [b[3], b[4], b[5]]], (t) => 0.12 - 0.03 * t, 16, 10), red)));
    const pa = new THREE.Group();
    part('pulmonary artery', pa);
    const blue = mat(0x4a6fc0);
    pa.add(M(tube([[-0.2, 0.45, 0.5], [-0.1, 1.1, 0.5], [0.25, 1.5, 0.25], [0.5, 1.55, 0.0]], 0.22, 40, 14), blue));
    pa.add(M(tube([[0.45, 1.55, 0.02], [0.9, 1.55, -0.15], [1.35, 1.45, -0.3]], (t) => 0.16 - 0.04 * t, 20, 12), blue));
    pa.add(M(tube([[0.4, 1.5, -0.05], [0.0, 1.42, -0.5], [-0.7, 1.38, -0.6], [-1.3, 1.32, -0.6]], (t) => 0.15 - 0.04 * t, 30, 12), blue));
    const vc = new THREE.Group();
    part('vena cava', vc);
    const dv = mat(0x3d5a99);
    vc.add(M(tube([[-0.85, 2.35, -0.1], [-0.88, 1.6, -0.05], [-0.86, 0.85, 0]], 0.22, 24, 14), dv));
    vc.add(M(tube([[-0.82, 0.2, -0.3], [-0.8, -0.25, -0.42], [-0.78, -0.7, -0.5]], 0.22, 20, 14), dv));
    const pv = new THREE.Group();
    part('pulmonary veins', pv);
    const pvm = mat(0xe07a8a);
    for (const [sx, sy] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) {
      const a = [0.55 + sx * 0.3, 0.7 + sy * 0.15, -0.75], b = [0.55 + sx * 0.95, 0.7 + sy * 0.3, -0.85];
      pv.add(M(tube([a, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, -0.82], b], 0.1, 10, 10), pvm));
    }
    // Coronary arteries on the surface: the left one down the groove between the
    // ventricles, the right one round the groove below the right atrium.
    const ca = new THREE.Group();
    part('coronary arteries', ca);
    const cm = mat(0xff7a3d);
    ca.add(M(tube([[0.15, 0.45, 0.45], [0.3, 0.0, 0.8], [0.45, -0.6, 0.72], [0.7, -1.25, 0.38], [0.95, -1.6, 0.0]], 0.045, 50, 8), cm));
    ca.add(M(tube([[0.2, 0.45, 0.4], [0.75, 0.35, 0.45], [1.05, -0.1, 0.25], [1.15, -0.6, -0.1]], 0.04, 30, 8), cm));
    ca.add(M(tube([[-0.1, 0.5, 0.5], [-0.55, 0.25, 0.78], [-0.95, -0.1, 0.55], [-1.1, -0.5, 0.1]], 0.045, 40, 8), cm));
    g.rotation.z = -0.1;
    return g;
  };
})();
