// The "skeleton" model pack: the adult human skeleton standing in the anatomical position
// (palms forward), built to a 175 cm body: skull, spine, rib cage and sternum, shoulder
// girdle, arm and hand bones, pelvis, leg and foot bones.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.skeleton = (THREE, mat) => {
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
    const bm = (c) => mat(c);
    // A long bone from a to b (cm): a shaft with rounded, wider ends.
    const boneGeo = (r, k) => {
      const pts = [];
      for (let i = 0; i <= 16; i++) {
        const y = i / 16, e = Math.exp(-Math.pow(y / 0.09, 2)) + Math.exp(-Math.pow((1 - y) / 0.09, 2));
        const cap = Math.sqrt(Math.max(0, Math.min(1, Math.min(y, 1 - y) * 30)));
        pts.push([Math.max(0.001, r * (1 + k * e) * cap), y]);
      }
      return lathe(pts, 12);
    };
    const bone = (a, b, r, k = 0.7) => span(boneGeo(r, k), a, b);
    const both = (f) => [-1, 1].map(f).flat();
    const limb = (name, list, col) => part(name, M(merge(list), bm(col)));
    // Skull: a vault, the face with its orbits, and the jaw.
    // Skull: the vault as a distance from its centre in each direction, with the face
    // pushed forward below it and the orbits and nose opening pressed in; then the jaw.
    const hole = (d, cx, cy, cz, w) => Math.exp(-(Math.pow(d.x - cx, 2) + Math.pow(d.y - cy, 2) + Math.pow(d.z - cz, 2)) / (w * w));
    const dip = (d) => Math.max(hole(d, 0.31, -0.2, 0.92, 0.21), hole(d, -0.31, -0.2, 0.92, 0.21), hole(d, 0, -0.5, 0.84, 0.11) * (d.y < -0.4 ? 1 : 0.4));
    const vault = ball(24, (v) => {
      const d = v.clone();
      let r = 1 / Math.sqrt(Math.pow(d.x / 0.72, 2) + Math.pow(d.y / 0.84, 2) + Math.pow(d.z / 0.95, 2));
      r += 0.5 * Math.exp(-Math.pow(d.x / 0.42, 4)) * Math.exp(-Math.pow((d.y + 0.72) / 0.32, 2)) * Math.max(0, d.z);
      if (d.y < -0.35 && d.z < 0.3) r *= 0.86 + 0.14 * Math.exp(-Math.pow((d.y + 0.35) / 0.3, 2));
      r -= 0.32 * dip(d);
      v.copy(d).multiplyScalar(r);
    });
    const [boneG, holeG] = split(vault, 2, (c) => (dip(c.clone().normalize()) > 0.45 ? 1 : 0));
    const sk = new THREE.Group();
    part('skull', sk);
    const jaw = [];
    for (const s of [-1, 1]) jaw.push(tube([[s * 0.5, -0.22, -0.1], [s * 0.49, -0.55, -0.08], [s * 0.45, -0.8, 0.02], [s * 0.32, -0.9, 0.35], [0, -0.95, 0.62]], (t) => 0.08 + 0.03 * t, 20, 8));
    sk.add(M(boneG, bm(0xeadfc8)), M(holeG, bm(0x6b4a3a)), M(merge(jaw), bm(0xe3d6ba)));
    sk.scale.setScalar(10.5);
    sk.position.set(0, 160, 0.5);
    // Spine: the vertebrae along the S-curve of the back.
    const sp = (y) => {
      const z = y > 135 ? -3 - (150 - y) * 0.1 : y > 100 ? -4.5 - 3.5 * Math.sin(((135 - y) / 35) * Math.PI) : -4.5 + 2 * Math.sin(((100 - y) / 14) * Math.PI);
      return z;
    };
    const vert = [], spines = [];
    for (let i = 0; i < 24; i++) {
      const y = 152 - i * 2.7, r = 1.1 + i * 0.055;
      vert.push([0, y, sp(y), [0, 0, 0], [r, 1, r]]);
      spines.push([0, y - 0.5, sp(y) - r - 1.2, [-0.6, 0, 0], [1, 1, 1]]);
    }
    const spn = new THREE.Group();
    part('spine', spn);
    spn.add(many(new THREE.CylinderGeometry(1, 1, 2, 12), bm(0xe8c87a), vert));
    spn.add(many(new THREE.BoxGeometry(0.8, 0.9, 2.6), bm(0xe8c87a), spines));
    // Ribs: twelve pairs curving from the spine round to the front.
    const ribs = [];
    for (let i = 0; i < 12; i++) {
      const yb = 136 - i * 2.55, w = 7 + 9.5 * Math.sin(Math.min(1, (i + 1) / 8) * Math.PI / 2) - (i > 8 ? (i - 8) * 1.2 : 0), d = 6.5 + Math.min(i, 6) * 0.45;
      const end = i < 7 ? Math.PI - 0.25 : i < 10 ? Math.PI - 0.5 : Math.PI * 0.6;
      for (const s of [-1, 1]) {
        const pts = [];
        for (let k = 0; k <= 10; k++) {
          const t = 0.1 + (k / 10) * (end - 0.1), yy = yb - (t / Math.PI) * (5 + i * 0.4);
          pts.push([s * w * Math.sin(t), yy, 0.5 - d * Math.cos(t)]);
        }
        ribs.push(tube(pts, 0.7, 24, 6));
      }
    }
    limb('rib cage', ribs, 0xf0e0b8);
    limb('sternum', [new THREE.CylinderGeometry(1.6, 1.2, 19, 10).scale(1, 1, 0.35).translate(0, 125, 7.5), new THREE.ConeGeometry(0.7, 3, 8).rotateX(Math.PI).translate(0, 114, 7.3)], 0xf2b880);
    limb('clavicles', both((s) => [tube([[s * 2, 138, 6.5], [s * 8, 139.5, 6], [s * 13, 140.5, 2], [s * 17, 141.5, -2]], 0.7, 16, 8)]), 0x9fd0a0);
    const scap = [];
    for (const s of [-1, 1]) {
      const sh = new THREE.Shape();
      sh.moveTo(s * 7, 139); sh.lineTo(s * 16, 140); sh.lineTo(s * 10, 121); sh.closePath();
      scap.push(new THREE.ExtrudeGeometry(sh, { depth: 0.8, bevelEnabled: false }).translate(0, 0, -10.5));
    }
    g.add(M(merge(scap), bm(0xd9c9a3)));
    limb('humerus', both((s) => [bone([s * 18, 139, -2], [s * 21, 111, -2], 1.2)]), 0x8fb8e0);
    limb('radius and ulna', both((s) => [bone([s * 22.2, 110, -1], [s * 25, 86, 1.5], 0.8), bone([s * 19.6, 112, -3], [s * 22, 86, -0.5], 0.75)]), 0xb9a3e0);
    // Hands: wrist bones, then five rays of metacarpals and finger bones hanging down.
    const hand = [];
    for (const s of [-1, 1]) {
      hand.push(new THREE.SphereGeometry(2.2, 12, 8).scale(1.2, 0.7, 0.5).translate(s * 23.5, 84, 0.5));
      for (let f = 0; f < 5; f++) {
        const x = s * (21 + f * 1.1), len = [5, 7, 7.4, 7, 6][f], top = 82.5;
        if (f === 4) { hand.push(bone([s * 25.5, 83, 1], [s * 28, 78, 3], 0.45), bone([s * 28, 78, 3], [s * 29, 74, 4], 0.4)); continue; }
        hand.push(bone([x, top, 0.5], [x - s * 0.3, top - len * 0.9, 0.8], 0.42), bone([x - s * 0.3, top - len * 0.9, 0.8], [x - s * 0.4, top - len * 1.6, 1.2], 0.35), bone([x - s * 0.4, top - len * 1.6, 1.2], [x - s * 0.45, top - len * 2.1, 1.6], 0.3));
      }
    }
    limb('hand bones', hand, 0xf2a3a3);
    // Pelvis: a basin open at the front (the flared hip bones), the sacrum behind and the
    // pubic arch in front, with a socket for each thigh bone.
    const pel = [];
    pel.push(lathe([[6.5, 84], [8, 88], [10.5, 93], [13, 98], [13.5, 101]], 28, 0.85, Math.PI * 2 - 1.7).scale(1, 1, 0.55).translate(0, 0, -1.5));
    for (const s of [-1, 1]) {
      pel.push(tube([[s * 9, 90, 0.5], [s * 7, 85, 3], [s * 4, 83, 4], [s * 0.8, 84, 5]], 1.3, 16, 8));
      pel.push(tube([[s * 9, 89, -1], [s * 8.5, 83, 0], [s * 6, 81.5, 2.5], [s * 4, 83, 4]], 1.2, 16, 8));
      pel.push(new THREE.TorusGeometry(1.9, 0.6, 8, 16).rotateY(Math.PI / 2).translate(s * 9.6, 91, -0.5));
    }
    pel.push(new THREE.ConeGeometry(5, 13, 3).rotateX(Math.PI).scale(1, 1, 0.4).translate(0, 88, -6.5));
    part('pelvis', M(merge(pel), two(bm(0xf2cf6b))));
    limb('femur', both((s) => [bone([s * 12, 89, -1], [s * 9.5, 50, 0], 1.45, 0.6), bone([s * 12.2, 89.5, -1], [s * 7.8, 92, -1], 1.2, 0.9)]), 0x7fc8a9);
    g.add(M(merge(both((s) => [new THREE.SphereGeometry(2, 12, 8).scale(1, 1.1, 0.6).translate(s * 9.5, 49, 3.5)])), bm(0xd9c9a3)));
    limb('tibia and fibula', both((s) => [bone([s * 9.3, 47.5, 0], [s * 8.8, 9, 0], 1.4, 0.6), bone([s * 12.2, 46, -1.5], [s * 11.6, 8, -1.5], 0.6, 0.8)]), 0xe6a06a);
    const foot = [];
    for (const s of [-1, 1]) {
      foot.push(new THREE.SphereGeometry(2.6, 12, 8).scale(1, 0.8, 1.4).translate(s * 9.5, 4, -1.5));
      for (let t = 0; t < 5; t++) {
        const x = s * (7.3 + t * 1.3), l = 7 - t * 0.6;
        foot.push(bone([s * 9.5, 4, 1.5], [x, 1.5, 2 + l], 0.5), bone([x, 1.5, 2 + l], [x + s * 0.2, 0.8, 4.5 + l], 0.4));
      }
    }
    limb('foot bones', foot, 0xc2a37a);
    g.scale.setScalar(0.025);
    return g;
  };
})();
