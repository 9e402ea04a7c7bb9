// The "water_molecule" model pack: one H2O molecule, a bent molecule with the two O-H bonds
// at 104.5 degrees, the oxygen's two lone pairs and the partial charges they give.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.water_molecule = (THREE, mat) => {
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
    const half = (104.5 / 2) * Math.PI / 180, bond = 1.85;
    part('oxygen atom', M(new THREE.SphereGeometry(0.75, 40, 28), mat(0xe74c3c)));
    const hs = new THREE.Group();
    part('hydrogen atoms', hs);
    const dirs = [-1, 1].map((s) => V(Math.sin(half) * s, -Math.cos(half), 0));
    const bonds = new THREE.Group();
    part('covalent bonds', bonds);
    for (const d of dirs) {
      hs.add(at(M(new THREE.SphereGeometry(0.45, 32, 24), mat(0xdfe6ee)), d.x * bond, d.y * bond, 0));
      bonds.add(M(span(new THREE.CylinderGeometry(0.12, 0.12, 1, 16).translate(0, 0.5, 0), [0, 0, 0], [d.x * bond, d.y * bond, 0]), mat(0xbdc3c7)));
    }
    // The lone pairs point up and out of the plane of the bonds (roughly tetrahedral).
    const lp = new THREE.Group();
    part('lone pairs', lp);
    for (const s of [-1, 1]) {
      const d = V(0, Math.cos(half), s * Math.sin(half)).normalize();
      const lobe = M(new THREE.SphereGeometry(0.4, 24, 16), mat(0xbb8fce, { opacity: 0.6 }));
      lobe.scale.set(0.7, 1.3, 0.7);
      lobe.quaternion.setFromUnitVectors(V(0, 1, 0), d);
      lp.add(at(lobe, d.x * 1.05, d.y * 1.05, d.z * 1.05));
    }
    const arc = part('bond angle', M(new THREE.TorusGeometry(1.15, 0.03, 6, 40, 2 * half), mat(0xf4d03f)));
    arc.rotation.z = -Math.PI / 2 - half;
    arc.position.z = 0.05;
    // Partial charges: a small minus above the oxygen, small pluses beyond the hydrogens.
    const ch = new THREE.Group();
    part('partial charges', ch);
    const bar = new THREE.BoxGeometry(0.4, 0.1, 0.1);
    ch.add(at(M(bar, mat(0x5dade2)), 0, 2.0, 0));
    for (const d of dirs) {
      const p = d.clone().multiplyScalar(bond + 0.85);
      ch.add(at(M(bar, mat(0xf5b041)), p.x, p.y, 0));
      const v = at(M(bar, mat(0xf5b041)), p.x, p.y, 0);
      v.rotation.z = Math.PI / 2;
      ch.add(v);
    }
    return g;
  };
})();
