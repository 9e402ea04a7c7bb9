// The "earth_layers" model pack: the Earth with a wedge cut out of it, showing the thin
// crust, the upper and lower mantle, the liquid outer core and the solid inner core.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.earth_layers = (THREE, mat) => {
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
    const R = 2;
    // The crust's outer skin: oceans and continents as colours on the vertices.
    const skin = new THREE.SphereGeometry(R, 64, 44, Math.PI, Math.PI * 1.5);
    const p = skin.attributes.position, c = [], tmp = new THREE.Color();
    for (let i = 0; i < p.count; i++) {
      const x = p.getX(i) / R, y = p.getY(i) / R, z = p.getZ(i) / R;
      const n = Math.sin(x * 3.1 + 1.3) * Math.cos(z * 2.7 - 0.4) + 0.6 * Math.sin(y * 4.3 + x * 2.1) + 0.35 * Math.cos(z * 6.1 + y * 3.3);
      tmp.setHex(Math.abs(y) > 0.88 ? 0xe8eef2 : n > 0.45 ? 0x5e9e4a : n > 0.35 ? 0xc2b280 : 0x2f6fb5);
      c.push(tmp.r, tmp.g, tmp.b);
    }
    skin.setAttribute('color', new THREE.Float32BufferAttribute(c, 3));
    // Each layer shows as two half-rings on the faces of the cut.
    const layer = (name, r0, r1, col) => {
      const grp = new THREE.Group();
      const m = two(mat(col));
      const a = M(new THREE.RingGeometry(r0, r1, 64, 1, -Math.PI / 2, Math.PI), m);
      const b = M(new THREE.RingGeometry(r0, r1, 64, 1, -Math.PI / 2, Math.PI), m);
      b.rotation.y = -Math.PI / 2;
      grp.add(a, b);
      return part(name, grp);
    };
    const crust = layer('crust', 1.9, R, 0x9c6b4e);
    crust.add(M(skin, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.7 })));
    layer('upper mantle', 1.72, 1.9, 0xf0a04b);
    layer('lower mantle', 1.1, 1.72, 0xd9534f);
    layer('outer core', 0.4, 1.1, 0xf5c542);
    const inner = layer('inner core', 0.001, 0.4, 0xfff2a8);
    inner.children[0].material.emissive = new THREE.Color(0x806a20);
    part('atmosphere', M(new THREE.SphereGeometry(R * 1.04, 48, 32, Math.PI, Math.PI * 1.5), clear(mat(0x9fd3ff, { opacity: 0.12 }))));
    g.rotation.x = 0.2;
    return g;
  };
})();
