// The "car_engine" model pack: a four-cylinder petrol engine with its block and head drawn
// as glass. The pistons are caught mid-cycle (the outer two near the top, the inner two near
// the bottom), each on its connecting rod from the crankshaft's throws; above them the two
// camshafts open the intake and exhaust valves either side of each spark plug, and the timing
// belt at the front ties the camshafts to the crankshaft.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.car_engine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const glass = (c, o) => new THREE.MeshStandardMaterial({ color: c, transparent: true, opacity: o, roughness: 0.3, side: THREE.DoubleSide, depthWrite: false });
    const alongX = (r, len, m, x, y, z, seg = 20) => {
      const o = new THREE.Mesh(new THREE.CylinderGeometry(r, r, len, seg), m);
      o.rotation.z = Math.PI / 2;
      o.position.set(x, y, z);
      return o;
    };
    const XS = [-1.05, -0.35, 0.35, 1.05];
    const THROW = 0.3, ROD = 1.0, BORE = 0.27;
    const angle = (i) => (i === 0 || i === 3 ? 0.35 : Math.PI + 0.35);
    const crankPin = (i) => new THREE.Vector3(XS[i], THROW * Math.cos(angle(i)), THROW * Math.sin(angle(i)));
    const pistonY = (i) => { const c = crankPin(i); return c.y + Math.sqrt(ROD * ROD - c.z * c.z); };

    const block = new THREE.Mesh(new THREE.BoxGeometry(2.9, 1.55, 1.1), glass(0xaab7c4, 0.25));
    block.position.y = 0.75;
    const bores = new THREE.Group();
    bores.add(block);
    for (const x of XS) {
      const liner = new THREE.Mesh(new THREE.CylinderGeometry(BORE + 0.02, BORE + 0.02, 0.9, 24, 1, true), glass(0x8fa3b5, 0.35));
      liner.position.set(x, 1.05, 0);
      bores.add(liner);
    }
    named('cylinder block', bores);

    const pistons = new THREE.Group();
    const pm = metal(0xc0c7cf, 0.35);
    for (let i = 0; i < 4; i++) {
      const p = new THREE.Mesh(new THREE.CylinderGeometry(BORE, BORE, 0.32, 24), pm);
      p.position.set(XS[i], pistonY(i) + 0.08, 0);
      pistons.add(p);
      for (const dy of [0.05, 0.12]) {
        const ring = new THREE.Mesh(new THREE.TorusGeometry(BORE, 0.012, 6, 24), metal(0x6c7a89));
        ring.rotation.x = Math.PI / 2;
        ring.position.set(XS[i], pistonY(i) + 0.08 + dy, 0);
        pistons.add(ring);
      }
    }
    named('pistons', pistons);

    const rods = new THREE.Group();
    const rm = metal(0x5fa8d3);
    for (let i = 0; i < 4; i++) {
      const a = crankPin(i), b = new THREE.Vector3(XS[i], pistonY(i), 0);
      const len = a.distanceTo(b);
      const rod = new THREE.Mesh(new THREE.BoxGeometry(0.08, len, 0.06), rm);
      rod.position.copy(a).add(b).multiplyScalar(0.5);
      rod.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), b.clone().sub(a).normalize());
      rods.add(rod);
      const big = alongX(0.1, 0.12, rm, a.x, a.y, a.z, 16);
      rods.add(big);
    }
    named('connecting rods', rods);

    const crank = new THREE.Group();
    const cm = metal(0xd4a373);
    crank.add(alongX(0.08, 3.3, cm, 0, 0, 0));
    for (let i = 0; i < 4; i++) {
      const c = crankPin(i);
      crank.add(alongX(0.07, 0.16, cm, c.x, c.y, c.z, 14));
      for (const s of [-1, 1]) {
        const web = new THREE.Mesh(new THREE.BoxGeometry(0.07, 0.62, 0.24), cm);
        web.position.set(XS[i] + s * 0.12, 0, 0);
        web.rotation.x = -angle(i);
        web.translateY(0.1);
        crank.add(web);
      }
    }
    named('crankshaft', crank);

    // Cylinder head: valves under the two camshafts, a spark plug between each pair.
    const HEAD = 1.55;
    const valves = (name, z, c) => {
      const grp = new THREE.Group();
      const vm = metal(c);
      for (const x of XS) {
        for (const dx of [-0.09, 0.09]) {
          const v = new THREE.Group();
          const stem = new THREE.Mesh(new THREE.CylinderGeometry(0.018, 0.018, 0.42, 8), vm);
          stem.position.y = 0.21;
          v.add(stem);
          const head = new THREE.Mesh(new THREE.CylinderGeometry(0.075, 0.03, 0.04, 16), vm);
          v.add(head);
          const spring = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, 0.14, 10, 1, true), metal(0x9bc53d));
          spring.position.y = 0.3;
          v.add(spring);
          v.position.set(x + dx, HEAD + 0.03, z * 0.6);
          v.rotation.x = z > 0 ? 0.3 : -0.3;
          grp.add(v);
        }
      }
      return named(name, grp);
    };
    valves('intake valves', -0.25, 0x4cc9f0);
    valves('exhaust valves', 0.25, 0xf77f00);

    const cams = new THREE.Group();
    const camM = metal(0xb5838d);
    for (const z of [-0.3, 0.3]) {
      cams.add(alongX(0.05, 3.0, camM, 0.05, HEAD + 0.52, z, 12));
      for (const x of XS) {
        for (const dx of [-0.09, 0.09]) {
          const lobe = new THREE.Mesh(new THREE.CylinderGeometry(0.085, 0.085, 0.05, 16), camM);
          lobe.scale.set(1, 1, 1.5);
          lobe.rotation.z = Math.PI / 2;
          lobe.position.set(x + dx, HEAD + 0.52, z);
          cams.add(lobe);
        }
      }
    }
    named('camshafts', cams);

    const plugs = new THREE.Group();
    for (const x of XS) {
      const body = new THREE.Mesh(new THREE.CylinderGeometry(0.035, 0.035, 0.5, 10), mat(0xf1faee));
      body.position.set(x, HEAD + 0.3, 0);
      plugs.add(body);
      const cap = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, 0.2, 10), mat(0xe63946));
      cap.position.set(x, HEAD + 0.62, 0);
      plugs.add(cap);
    }
    named('spark plugs', plugs);

    const headBox = new THREE.Mesh(new THREE.BoxGeometry(2.9, 0.75, 1.1), glass(0x9fb8ad, 0.25));
    headBox.position.y = HEAD + 0.37;
    named('cylinder head', headBox);

    // Timing belt at the front end (-X): crank pulley below, two cam pulleys above.
    const belt = new THREE.Group();
    const FX = -1.72;
    const pul = (r, y, z) => belt.add(alongX(r, 0.1, metal(0xadb5bd), FX, y, z, 28));
    pul(0.2, 0, 0); pul(0.17, HEAD + 0.52, -0.3); pul(0.17, HEAD + 0.52, 0.3);
    const pts = [];
    const around = (y, z, r, a0, a1) => { for (let k = 0; k <= 6; k++) { const a = a0 + ((a1 - a0) * k) / 6; pts.push(new THREE.Vector3(FX, y + r * Math.sin(a), z + r * Math.cos(a))); } };
    around(0, 0, 0.22, Math.PI * 1.05, Math.PI * 1.95);
    around(HEAD + 0.52, 0.3, 0.19, -0.1, Math.PI * 0.5);
    around(HEAD + 0.52, -0.3, 0.19, Math.PI * 0.5, Math.PI * 1.1);
    belt.add(new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts, true), 80, 0.025, 6, true), mat(0x2b2d42 + 0x202020)));
    named('timing belt', belt);

    const fly = new THREE.Group();
    fly.add(alongX(0.6, 0.1, metal(0x8d99ae), 1.72, 0, 0, 40));
    const teeth = new THREE.InstancedMesh(new THREE.BoxGeometry(0.1, 0.06, 0.05), metal(0x6c757d), 48);
    const m4 = new THREE.Matrix4();
    for (let i = 0; i < 48; i++) {
      const a = (i / 48) * Math.PI * 2;
      m4.makeRotationX(-a).setPosition(1.72, 0.62 * Math.cos(a), 0.62 * Math.sin(a));
      teeth.setMatrixAt(i, m4);
    }
    fly.add(teeth);
    named('flywheel', fly);

    const pan = new THREE.Mesh(new THREE.BoxGeometry(2.7, 0.45, 1.0), glass(0x7d8597, 0.35));
    pan.position.y = -0.42;
    named('oil pan', pan);
    return g;
  };
})();
