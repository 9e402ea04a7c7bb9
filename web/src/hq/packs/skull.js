// The "skull" model pack: a human skull from the front and side with its bones told apart
// by colour: the frontal, parietal, temporal and occipital bones of the cranium, the
// sphenoid, the nasal bones, the maxilla and zygomatic bones of the face, the teeth and the
// mandible.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.skull = (THREE, mat) => {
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
    const C = V(0, 0.3, -0.1);
    // The skull's surface as a distance from C in each direction: an egg-shaped vault,
    // the face pushed forward below it, the orbits and the nasal opening pressed in.
    const hole = (d, cx, cy, cz, w) => Math.exp(-(Math.pow(d.x - cx, 2) + Math.pow(d.y - cy, 2) + Math.pow(d.z - cz, 2)) / (w * w));
    const depth = (d) => {
      const o = Math.max(hole(d, 0.31, -0.2, 0.92, 0.21), hole(d, -0.31, -0.2, 0.92, 0.21));
      const n = hole(d, 0, -0.5, 0.84, 0.11) * (d.y < -0.4 ? 1 : 0.4);
      return { o, n };
    };
    const shell = ball(50, (v) => {
      const d = v.clone();
      let r = 1 / Math.sqrt(Math.pow(d.x / 0.72, 2) + Math.pow(d.y / 0.84, 2) + Math.pow(d.z / 0.95, 2));
      const face = Math.exp(-Math.pow(d.x / 0.42, 4)) * Math.exp(-Math.pow((d.y + 0.72) / 0.32, 2)) * Math.max(0, d.z);
      r += 0.5 * face;
      if (d.y < -0.35 && d.z < 0.3) r *= 0.86 + 0.14 * Math.exp(-Math.pow((d.y + 0.35) / 0.3, 2));
      const h = depth(d);
      r -= 0.32 * h.o + 0.24 * h.n;
      v.copy(d).multiplyScalar(r).add(C);
    });
    const names = ['frontal bone', 'parietal bone', 'temporal bone', 'occipital bone', 'sphenoid bone', 'nasal bone', 'maxilla', 'zygomatic bone', 'orbits', 'nasal cavity'];
    const cols = [0x7fb2e5, 0x8fd18b, 0xf2cf5b, 0xc39be0, 0xf29e6d, 0xe86a6a, 0xf4a6c6, 0xf0944d, 0x6b4a3a, 0x6b4a3a];
    const pick = (c) => {
      const d = c.clone().sub(C).normalize(), h = depth(d), ax = Math.abs(d.x);
      if (h.o > 0.3) return 8;
      if (h.n > 0.35) return 9;
      if (ax < 0.12 && d.y > -0.42 && d.y < -0.26 && d.z > 0.6) return 5;
      if (d.z > 0.3 && d.y < -0.3 && d.y > -0.6 && ax > 0.36 && ax < 0.7) return 7;
      if (d.z > 0.3 && d.y < -0.36) return 6;
      if (d.z > 0.32 + 0.1 * d.y && d.y > -0.36) return 0;
      const temporal = ax > 0.5 && Math.pow((d.y + 0.28) / 0.34, 2) + Math.pow((d.z + 0.08) / 0.36, 2) < 1;
      if (!temporal && ax > 0.5 && d.y < 0.02 && d.y > -0.5 && d.z > 0.1 && d.z < 0.45) return 4;
      if (d.z < -0.55 - 0.2 * d.y || (d.z < -0.25 && d.y < -0.35 && !temporal)) return 3;
      if (temporal) return 2;
      if (d.y < -0.45) return d.z > 0 ? 6 : 3;
      return 1;
    };
    const geos = split(shell, names.length, pick);
    const bones = {};
    names.forEach((n, i) => { bones[n] = part(n, M(geos[i], mat(cols[i]))); });
    // Zygomatic arches run back from the cheeks to the temporal bones.
    for (const s of [-1, 1]) {
      bones['zygomatic bone'].add(M(tube([[s * 0.42, -0.2, 0.46], [s * 0.56, -0.18, 0.2], [s * 0.58, -0.18, -0.05]], 0.04, 16, 8), mat(cols[7])));
    }
    // The mandible: a U-shaped body with a ramus rising on each side to the jaw joint.
    const jaw = [];
    for (const s of [-1, 1]) {
      jaw.push(tube([[s * 0.5, -0.22, -0.1], [s * 0.49, -0.55, -0.08], [s * 0.45, -0.8, 0.02], [s * 0.32, -0.9, 0.35], [0, -0.95, 0.62]], (t) => 0.08 + 0.03 * t, 30, 10));
      jaw.push(tube([[s * 0.46, -0.62, 0.02], [s * 0.42, -0.72, 0.1], [s * 0.3, -0.8, 0.36], [0, -0.84, 0.58]], 0.06, 24, 8));
      jaw.push(new THREE.SphereGeometry(0.085, 12, 8).translate(s * 0.5, -0.21, -0.1));
      jaw.push(tube([[s * 0.46, -0.65, 0.0], [s * 0.44, -0.42, 0.1], [s * 0.42, -0.3, 0.14]], 0.045, 10, 6));
    }
    part('mandible', M(merge(jaw), mat(0xe9dcc0)));
    const teeth = [];
    for (const [y, r] of [[-0.68, 0.4], [-0.77, 0.37]]) for (let i = 0; i < 14; i++) {
      const a = -1.25 + (i / 13) * 2.5;
      teeth.push([Math.sin(a) * r * 0.95, y, 0.2 + Math.cos(a) * r * 1.05, [0, a, 0], [1, 1, 1]]);
    }
    part('teeth', many(new THREE.BoxGeometry(0.075, 0.1, 0.07), mat(0xf6f1df), teeth));
    return g;
  };
})();
