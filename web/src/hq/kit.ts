// The model packs' geometry kit: the helpers the packs build with, made once for the engine's
// three.js and handed to every pack, after three.js and the material maker, as the third
// argument of its builder: `packs.<name> = (THREE, mat, kit) => { ... }`. A pack takes what
// it uses at the top of its builder, for instance
//   const { V, M, at, ball, merge } = kit;
//   const { tubeGeometry: tube, latheGeometry: lathe, manyAt: many } = kit;
//   const part = kit.namer(g), rnd = kit.random(7);
// Helpers that differ from pack to pack only in a number take it as a parameter: a metal's
// sheen and roughness (`metalOf`), a rod's sides (`rodOf`), a profile's bevel and its rounds
// (`sideGeometry`), a blade row's blade and hub (`bladeRow`), the group named pieces go into
// (`namer`, `grouper`), a random stream's seed (`random`). Where two helpers of one name do
// different things (a tube as a mesh, or as a geometry whose radius may vary; copies posed by
// a function, or by a list) both are here under names of their own.
//
// The kit keeps nothing from one build to the next (its scratch matrices are set afresh at
// each use) and makes nothing until a pack calls it, so a model is made of the same objects,
// in the same order, as when each pack wrote these helpers out itself. A helper only one
// pack needs stays in that pack.
import type * as THREE from "three";

type Three = typeof THREE;
type P3 = readonly [number, number, number] | readonly number[];
type Pose = [x?: number, y?: number, z?: number, rx?: number, ry?: number, rz?: number];
// A copy's place in manyAt: [x, y, z], then an optional euler [rx, ry, rz] and scale.
type Placement = readonly [number, number, number, (readonly number[])?, (number | readonly number[])?] | readonly unknown[];

export function makeKit(T: Three) {
  // ---- Vectors ------------------------------------------------------------------------------
  const V = (x: number, y: number, z: number) => new T.Vector3(x, y, z);
  // Profile points [r, y] (or [x, y]) as the 2D points a lathe or a shape takes.
  const v2 = (pts: readonly (readonly number[])[]) => pts.map(([r, y]) => new T.Vector2(r, y));

  // ---- Materials ----------------------------------------------------------------------------
  const metal = (c: THREE.ColorRepresentation, r = 0.4, m = 0.5) => new T.MeshStandardMaterial({ color: c, metalness: m, roughness: r });
  // A pack's own metal: this sheen, and this roughness unless the call says another.
  const metalOf = (metalness: number, roughness: number) => (c: THREE.ColorRepresentation, r = roughness) =>
    new T.MeshStandardMaterial({ color: c, metalness, roughness: r });
  // A see-through shell seen from both sides that does not hide what lies inside it.
  const glass = (c: THREE.ColorRepresentation, o = 0.3) => new T.MeshStandardMaterial({ color: c, transparent: true, opacity: o, roughness: 0.15, depthWrite: false, side: T.DoubleSide });
  const two = <M extends THREE.Material>(m: M) => { m.side = T.DoubleSide; return m; };
  const clear = <M extends THREE.Material>(m: M) => { m.depthWrite = false; return m; };

  // ---- Naming the model's pieces ------------------------------------------------------------
  // named(name, o, into = group): names o and adds it to the group (or to `into`).
  const namer = (group: THREE.Object3D) => <O extends THREE.Object3D>(name: string, o: O, into: THREE.Object3D = group) => { o.name = name; into.add(o); return o; };
  // part(name, ...objects): a new group of that name holding the objects, added to the group.
  const grouper = (group: THREE.Object3D) => (name: string, ...os: THREE.Object3D[]) => { const p = new T.Group(); p.name = name; os.forEach((o) => p.add(o)); group.add(p); return p; };
  // A repeatable stream of numbers in 0..1 from the seed (the same model each time).
  const random = (seed: number) => () => (seed = (seed * 16807) % 2147483647) / 2147483647;

  // ---- Meshes, posed as they are made -------------------------------------------------------
  const M = (geo: THREE.BufferGeometry, m: THREE.Material) => new T.Mesh(geo, m);
  const at = <O extends THREE.Object3D>(o: O, x: number, y: number, z: number) => { o.position.set(x, y, z); return o; };
  const put = <O extends THREE.Object3D>(o: O, x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0) => { o.position.set(x, y, z); o.rotation.set(rx, ry, rz); return o; };
  const mesh = (geo: THREE.BufferGeometry, m: THREE.Material, ...p: Pose) => put(new T.Mesh(geo, m), ...p);
  const box = (w: number, h: number, d: number, m: THREE.Material, ...p: Pose) => mesh(new T.BoxGeometry(w, h, d), m, ...p);
  const cyl = (r1: number, r2: number, h: number, m: THREE.Material, ...p: Pose) => mesh(new T.CylinderGeometry(r1, r2, h, 24), m, ...p);
  const sph = (r: number, m: THREE.Material, ...p: Pose) => mesh(new T.SphereGeometry(r, 20, 14), m, ...p);
  const lathe = (pts: readonly (readonly number[])[], m: THREE.Material, seg = 32, ...p: Pose) => mesh(new T.LatheGeometry(v2(pts), seg), m, ...p);
  const tube = (pts: readonly P3[], r: number, m: THREE.Material, seg = 32, rs = 10) =>
    new T.Mesh(new T.TubeGeometry(new T.CatmullRomCurve3(pts.map((q) => V(...(q as [number, number, number])))), seg, r, rs, false), m);
  // A round bar from point a to point b (Vector3s) with `seg` sides.
  const rod = (a: THREE.Vector3, b: THREE.Vector3, r: number, m: THREE.Material, seg = 10) => {
    const o = new T.Mesh(new T.CylinderGeometry(r, r, a.distanceTo(b), seg), m);
    o.position.copy(a).add(b).multiplyScalar(0.5);
    o.quaternion.setFromUnitVectors(V(0, 1, 0), b.clone().sub(a).normalize());
    return o;
  };
  // A pack's own rod: this many sides unless the call says another.
  const rodOf = (sides: number) => (a: THREE.Vector3, b: THREE.Vector3, r: number, m: THREE.Material, seg = sides) => rod(a, b, r, m, seg);
  // A side profile of points (z, y) pushed out across the width along x, centred on x = 0,
  // with edges rounded by `bevel` in `rounds` steps.
  const sideGeometry = (pts: readonly (readonly number[])[], width: number, bevel: number, rounds: number) => {
    const s = new T.Shape();
    pts.forEach(([z, y], i) => (i ? s.lineTo(z, y) : s.moveTo(z, y)));
    s.closePath();
    const geo = new T.ExtrudeGeometry(s, { depth: width - 2 * bevel, bevelEnabled: bevel > 0, bevelSize: bevel, bevelThickness: bevel, bevelSegments: rounds, curveSegments: 12 });
    geo.translate(0, 0, -(width - 2 * bevel) / 2);
    geo.rotateY(-Math.PI / 2); // shape x -> world z
    return geo;
  };

  // ---- Copies -------------------------------------------------------------------------------
  // Copies of one geometry as a single instanced mesh; place(i, o) poses the stand-in o for copy i.
  const many = (geo: THREE.BufferGeometry, m: THREE.Material, n: number, place: (i: number, o: THREE.Object3D) => void) => {
    const im = new T.InstancedMesh(geo, m, n);
    const o = new T.Object3D();
    for (let i = 0; i < n; i++) {
      o.position.set(0, 0, 0); o.rotation.set(0, 0, 0); o.scale.set(1, 1, 1);
      place(i, o); o.updateMatrix(); im.setMatrixAt(i, o.matrix);
    }
    im.instanceMatrix.needsUpdate = true;
    return im;
  };
  // Copies of one geometry, each with [x, y, z], optional euler [rx, ry, rz] and scale.
  const manyAt = (geo: THREE.BufferGeometry, m: THREE.Material, list: readonly Placement[]) => {
    const im = new T.InstancedMesh(geo, m, list.length);
    const o = new T.Object3D();
    list.forEach((q, i) => {
      const p = q as readonly [number, number, number, number[]?, (number | number[])?];
      o.position.set(p[0], p[1], p[2]);
      const e = p[3] || [0, 0, 0];
      o.rotation.set(e[0], e[1], e[2]);
      const s = p[4] === undefined ? 1 : p[4];
      if (Array.isArray(s)) o.scale.set(s[0], s[1], s[2]); else o.scale.setScalar(s);
      o.updateMatrix();
      im.setMatrixAt(i, o.matrix);
    });
    im.instanceMatrix.needsUpdate = true;
    im.computeBoundingBox();
    im.computeBoundingSphere();
    return im;
  };
  // Straight members between pairs of points (lattice, truss, cables) as one instanced mesh.
  const struts = (pairs: readonly (readonly [P3, P3])[], r: number, m: THREE.Material, s = 6) => {
    const up = V(0, 1, 0);
    return many(new T.CylinderGeometry(r, r, 1, s), m, pairs.length, (i, o) => {
      const a = V(...(pairs[i][0] as [number, number, number])), d = V(...(pairs[i][1] as [number, number, number])).sub(a);
      o.position.copy(a).addScaledVector(d, 0.5);
      o.quaternion.setFromUnitVectors(up, d.clone().normalize());
      o.scale.set(1, d.length(), 1);
    });
  };

  // One row of n blades from radius rIn to rOut round the y axis at height y, each `chord`
  // along the shaft and `thickness` thin, turned by `stagger` so the row reads as an aerofoil
  // cascade, on a hub disc of radius rIn, hubLength × chord long with hubSides sides; added
  // to the group `into`.
  const rx = new T.Matrix4(), ry = new T.Matrix4(), ty = new T.Matrix4(), m4 = new T.Matrix4();
  const bladeRow = (into: THREE.Object3D, n: number, rIn: number, rOut: number, chord: number, y: number, stagger: number, m: THREE.Material, thickness: number, hubLength: number, hubSides: number) => {
    const blade = new T.BoxGeometry(rOut - rIn, chord, thickness);
    blade.translate((rIn + rOut) / 2, 0, 0);
    const inst = new T.InstancedMesh(blade, m, n);
    for (let i = 0; i < n; i++) {
      rx.makeRotationX(stagger);
      ry.makeRotationY((i / n) * Math.PI * 2);
      ty.makeTranslation(0, y, 0);
      inst.setMatrixAt(i, m4.copy(ty).multiply(ry).multiply(rx));
    }
    into.add(inst);
    const disc = new T.Mesh(new T.CylinderGeometry(rIn, rIn, chord * hubLength, hubSides), m);
    disc.position.y = y;
    into.add(disc);
    return into;
  };

  // ---- Geometry -----------------------------------------------------------------------------
  // Vertices that share a place become one, so a moved sphere stays smooth and seamless.
  const weld = (geo: THREE.BufferGeometry) => {
    const src = geo.index ? geo.toNonIndexed() : geo;
    const p = src.attributes.position, map = new Map<string, number>(), pos: number[] = [], idx: number[] = [];
    for (let i = 0; i < p.count; i++) {
      const x = p.getX(i), y = p.getY(i), z = p.getZ(i);
      const k = Math.round(x * 1e4) + ',' + Math.round(y * 1e4) + ',' + Math.round(z * 1e4);
      let j = map.get(k);
      if (j === undefined) { j = pos.length / 3; map.set(k, j); pos.push(x, y, z); }
      idx.push(j);
    }
    const out = new T.BufferGeometry();
    out.setAttribute('position', new T.Float32BufferAttribute(pos, 3));
    out.setIndex(idx);
    return out;
  };
  // A unit ball whose every point v is moved in place by f(v): organic shapes.
  const ball = (detail: number, f: (v: THREE.Vector3) => void) => {
    const geo = weld(new T.IcosahedronGeometry(1, detail));
    const p = geo.attributes.position, v = new T.Vector3();
    for (let i = 0; i < p.count; i++) { v.fromBufferAttribute(p, i); f(v); p.setXYZ(i, v.x, v.y, v.z); }
    geo.computeVertexNormals();
    return geo;
  };
  // A tube through the points (arrays [x, y, z]) whose radius at t (0..1) is r(t).
  const tubeGeometry = (pts: readonly P3[], r: number | ((t: number) => number), seg = 32, rs = 10) => {
    const curve = new T.CatmullRomCurve3(pts.map((a) => V(a[0], a[1], a[2])));
    const geo = new T.TubeGeometry(curve, seg, 1, rs, false);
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
  const latheGeometry = (pts: readonly (readonly number[])[], seg = 32, a0 = 0, a1 = Math.PI * 2) =>
    new T.LatheGeometry(pts.map((q) => new T.Vector2(q[0], q[1])), seg, a0, a1);
  // One geometry out of many (each already placed), so repeats cost one draw.
  const merge = (geos: readonly THREE.BufferGeometry[]) => {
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
    const out = new T.BufferGeometry();
    out.setAttribute('position', new T.BufferAttribute(pos, 3));
    out.setAttribute('normal', new T.BufferAttribute(nor, 3));
    return out;
  };
  // A geometry standing on y = 0..1 stretched and turned to run from a to b.
  const span = (geo: THREE.BufferGeometry, a: P3, b: P3) => {
    const d = V(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const m = new T.Matrix4().compose(V(a[0], a[1], a[2]),
      new T.Quaternion().setFromUnitVectors(V(0, 1, 0), d.clone().normalize()), V(1, d.length(), 1));
    return geo.clone().applyMatrix4(m);
  };
  // Cuts an indexed geometry into pieces: each triangle goes to the piece that
  // pick(centre) names (an index), so one smooth surface can carry several parts.
  const split = (geo: THREE.BufferGeometry, n: number, pick: (centre: THREE.Vector3) => number) => {
    const p = geo.attributes.position, nr = geo.attributes.normal, ix = geo.index!.array;
    const out = Array.from({ length: n }, () => ({ p: [] as number[], n: [] as number[] }));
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
      const b = new T.BufferGeometry();
      b.setAttribute('position', new T.Float32BufferAttribute(o.p, 3));
      b.setAttribute('normal', new T.Float32BufferAttribute(o.n, 3));
      return b;
    });
  };

  return Object.freeze({
    V, v2, metal, metalOf, glass, two, clear, namer, grouper, random,
    M, at, put, mesh, box, cyl, sph, lathe, tube, rod, rodOf, sideGeometry,
    many, manyAt, struts, bladeRow, weld, ball, tubeGeometry, latheGeometry, merge, span, split,
  });
}

export type Kit = ReturnType<typeof makeKit>;
