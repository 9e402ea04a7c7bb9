// The "kidney" model pack: a human kidney cut open lengthwise: the capsule and the outer
// cortex, the cone-shaped pyramids of the medulla, the calyces draining into the pelvis,
// and the ureter, renal artery and renal vein at the hilum.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.kidney = (THREE, mat) => {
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
    const A = 0.95, B = 1.5;
    const dent = (x, y) => 0.55 * Math.exp(-(y * y) / 0.3) * Math.pow(Math.max(0, x / A), 3);
    // The back half of the bean; its front is the flat cut face.
    const bean = ball(16, (v) => {
      let x = v.x * A, y = v.y * B, z = v.z * 0.75;
      x -= dent(x, y);
      v.set(x, y, Math.min(z, 0));
    });
    part('renal cortex', M(bean, mat(0xc9604f)));
    const rim = [];
    for (let i = 0; i <= 64; i++) {
      const a = (i / 64) * Math.PI * 2, x = Math.cos(a) * A, y = Math.sin(a) * B;
      rim.push([x - dent(x, y), y, 0]);
    }
    part('renal capsule', M(tube(rim, 0.035, 128, 6), mat(0xe8b27a)));
    // Pyramids: cones from the cortex pointing in at the sinus, each tip a papilla.
    const pyr = [], cal = [], tips = [];
    const shape = new THREE.Shape();
    shape.moveTo(-0.2, 0); shape.quadraticCurveTo(0, 0.04, 0.2, 0); shape.lineTo(0.06, -0.56); shape.lineTo(-0.06, -0.56); shape.closePath();
    const wedge = new THREE.ExtrudeGeometry(shape, { depth: 0.02, bevelEnabled: false });
    for (let i = 0; i < 8; i++) {
      const a = Math.PI + (i - 3.5) * 0.56;
      const dir = V(Math.cos(a), Math.sin(a), 0);
      const base = V(dir.x * 0.74 * A, dir.y * 0.78 * B, 0);
      base.x -= dent(base.x, base.y) * 0.6;
      const tip = base.clone().add(V(-dir.x, -dir.y, 0).multiplyScalar(0.48));
      tips.push(tip);
      pyr.push([base.x, base.y, 0.005, [0, 0, Math.atan2(dir.y, dir.x) - Math.PI / 2]]);
    }
    part('renal medulla', many(wedge, mat(0x9a3848), pyr));
    // Minor calyces cup each papilla and join into the funnel of the pelvis.
    const pel = V(0.32, 0, 0.03);
    for (const tp of tips) {
      cal.push(tube([[tp.x, tp.y, 0.04], [(tp.x + pel.x) / 2, (tp.y + pel.y) / 2, 0.04], [pel.x, pel.y, 0.04]], (t) => 0.07 + 0.03 * t, 10, 8));
      cal.push(new THREE.SphereGeometry(0.12, 12, 8).scale(1, 1, 0.4).translate(tp.x, tp.y, 0.04));
    }
    part('calyces', M(merge(cal), mat(0xf3d98b)));
    part('renal pelvis', at(M(new THREE.SphereGeometry(0.32, 24, 16).scale(1.1, 1.3, 0.35), mat(0xf2c14e)), 0.4, -0.05, 0.04));
    part('ureter', M(tube([[0.55, -0.3, 0.0], [0.8, -0.9, -0.05], [0.85, -1.7, -0.1], [0.8, -2.6, -0.1]], 0.09, 40, 12), mat(0xe9a944)));
    part('renal artery', M(tube([[0.35, 0.3, -0.08], [0.8, 0.38, -0.12], [1.3, 0.45, -0.15], [1.9, 0.42, -0.15]], 0.1, 24, 12), mat(0xe23b3b)));
    part('renal vein', M(tube([[0.35, 0.02, -0.16], [0.8, 0.05, -0.2], [1.3, 0.1, -0.22], [1.9, 0.12, -0.22]], 0.12, 24, 12), mat(0x4466c4)));
    g.position.x = -0.3;
    return g;
  };
})();
