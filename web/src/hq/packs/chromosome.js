// The "chromosome" model pack: one duplicated chromosome as seen at metaphase, two sister
// chromatids joined at the centromere, short arms above and long arms below, with bands.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.chromosome = (THREE, mat) => {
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
    const arm = (len, r, lean) => {
      const pts = [];
      for (let i = 0; i <= 8; i++) { const t = i / 8; pts.push([lean * t * len + 0.04 * Math.sin(t * 5), t * len, 0.03 * Math.sin(t * 7)]); }
      return tube(pts, (t) => r * (0.55 + 0.45 * Math.sqrt(Math.min(1, Math.sin(Math.PI * (0.08 + 0.86 * t)) * 1.6))), 40, 16);
    };
    const short = new THREE.Group(), long = new THREE.Group();
    part('short arm', short);
    part('long arm', long);
    const pm = mat(0x8e6cc8), qm = mat(0x6c8ed1), band = mat(0xf0c75e), tel = [], bands = [];
    const place = (grp, s, up, len) => {
      const geo = arm(len, 0.3, s * 0.32);
      const m = M(geo, up ? pm : qm);
      m.position.set(s * 0.24, 0, 0);
      if (!up) m.rotation.z = Math.PI, m.scale.x = -1;
      grp.add(m);
      const tip = V(s * 0.24 + s * 0.32 * len, up ? len : -len, 0);
      tel.push([tip.x, tip.y + (up ? -0.02 : 0.02), tip.z]);
      for (let k = 1; k <= (up ? 2 : 4); k++) {
        const f = (k / (up ? 3 : 5)) * 0.9 + 0.08;
        const p = V(s * 0.24 + s * 0.32 * len * f, (up ? 1 : -1) * len * f, 0);
        bands.push([p.x, p.y, p.z, [0, 0, -s * 0.3 * (up ? 1 : -1)], 1]);
      }
    };
    for (const s of [-1, 1]) { place(short, s, true, 1.3); place(long, s, false, 2.2); }
    part('bands', many(new THREE.CylinderGeometry(0.31, 0.31, 0.1, 24), band, bands));
    part('telomeres', many(new THREE.SphereGeometry(0.2, 20, 14), mat(0xe8705f), tel));
    part('centromere', M(new THREE.SphereGeometry(0.36, 28, 20).scale(1.35, 0.7, 0.85), mat(0xd94f8a)));
    const kin = new THREE.Group();
    part('kinetochore', kin);
    for (const s of [-1, 1]) {
      const k = at(M(new THREE.CylinderGeometry(0.17, 0.17, 0.06, 20), mat(0x2ecc71)), 0, 0, s * 0.31);
      k.rotation.x = Math.PI / 2;
      kin.add(k);
    }
    // A loose end unwinds into the chromatin fibre the arms are packed from.
    const fib = [];
    for (let i = 0; i <= 80; i++) {
      const t = i / 80;
      fib.push([0.85 + 0.95 * t + 0.08 * Math.cos(t * 40), -2.05 - 0.5 * t + 0.08 * Math.sin(t * 40), 0.08 * Math.sin(t * 40 + 1)]);
    }
    part('chromatin fibre', M(tube(fib, 0.025, 300, 6), mat(0x6c8ed1)));
    g.position.y = 0.45;
    return g;
  };
})();
