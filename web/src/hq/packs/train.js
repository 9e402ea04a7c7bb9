// The "train" model pack: an electric locomotive and one passenger coach on broad-gauge
// track under the overhead line (drawn at one unit to ten metres), front towards +Z. The
// pantograph on the roof presses up against the contact wire to take the current; the
// locomotive's motors drive the wheels in its two three-axle bogies, and the coupler pulls the
// coach.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.train = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.35);
    const rod = kit.rodOf(8);
    const side = (pts, width, m, bevel = 0.012) => new THREE.Mesh(kit.sideGeometry(pts, width, bevel, 2), m);
    const GAUGE = 0.168, WR = 0.055, FLOOR = 0.13, WID = 0.31, ROOF = 0.43;
    const m4 = new THREE.Matrix4();

    // Locomotive body with its sloped cab front; a cream band along each side.
    const loco = side([[0.25, FLOOR], [2.28, FLOOR], [2.3, 0.27], [2.22, 0.4], [2.12, ROOF], [0.3, ROOF], [0.25, 0.4]], WID, metal(0xc1121f, 0.45));
    for (const sx of [-1, 1]) {
      const band = new THREE.Mesh(new THREE.BoxGeometry(0.004, 0.03, 1.95), mat(0xf2e8cf));
      band.position.set(sx * (WID / 2 + 0.002), 0.24, 1.27);
      loco.add(band);
      for (const z of [0.6, 1.0, 1.4, 1.8]) {
        const grill = new THREE.Mesh(new THREE.BoxGeometry(0.004, 0.06, 0.2), mat(0x8d99ae));
        grill.position.set(sx * (WID / 2 + 0.002), 0.34, z);
        loco.add(grill);
      }
    }
    named('locomotive', loco);
    const cab = new THREE.Group();
    const glass = mat(0x8ecae6);
    const ws = new THREE.Mesh(new THREE.BoxGeometry(WID - 0.06, 0.1, 0.01), glass);
    ws.position.set(0, 0.36, 2.265);
    ws.rotation.x = -0.6;
    cab.add(ws);
    for (const sx of [-1, 1]) {
      const sw = new THREE.Mesh(new THREE.BoxGeometry(0.004, 0.08, 0.1), glass);
      sw.position.set(sx * (WID / 2 + 0.002), 0.35, 2.08);
      cab.add(sw);
      const lamp = new THREE.Mesh(new THREE.CylinderGeometry(0.015, 0.015, 0.01, 12).rotateX(Math.PI / 2), mat(0xfdf0d5, { emissive: 0x776644 }));
      lamp.position.set(sx * 0.09, 0.22, 2.295);
      cab.add(lamp);
    }
    named('cab', cab);

    // Pantograph: a hinged diamond of arms on insulators, the pan head under the wire.
    const pan = new THREE.Group();
    const pm = metal(0xadb5bd);
    const PZ = 1.85, WIRE = 0.72;
    for (const sx of [-1, 1]) {
      pan.add(rod(V(sx * 0.08, ROOF + 0.02, PZ - 0.12), V(sx * 0.06, 0.58, PZ + 0.05), 0.006, pm));
      pan.add(rod(V(sx * 0.06, 0.58, PZ + 0.05), V(sx * 0.03, WIRE - 0.012, PZ - 0.02), 0.006, pm));
      const ins = new THREE.Mesh(new THREE.CylinderGeometry(0.012, 0.012, 0.03, 8), mat(0xe76f51));
      ins.position.set(sx * 0.08, ROOF + 0.015, PZ - 0.12);
      pan.add(ins);
    }
    pan.add(rod(V(-0.12, WIRE - 0.01, PZ - 0.02), V(0.12, WIRE - 0.01, PZ - 0.02), 0.008, mat(0xe9c46a)));
    named('pantograph', pan);

    const ol = new THREE.Group();
    const wm = metal(0xd9822b, 0.3);
    ol.add(rod(V(0.02, WIRE, -2.5), V(0.02, WIRE, 2.6), 0.004, wm));
    ol.add(rod(V(0, WIRE + 0.12, -2.5), V(0, WIRE + 0.12, 2.6), 0.004, wm));
    for (let z = -2.4; z < 2.6; z += 0.3) ol.add(rod(V(0.01, WIRE, z), V(0, WIRE + 0.12, z), 0.002, wm));
    const mastM = metal(0x8d99ae);
    for (const z of [-2.45, 2.55]) {
      ol.add(rod(V(-0.45, 0, z), V(-0.45, WIRE + 0.2, z), 0.015, mastM));
      ol.add(rod(V(-0.45, WIRE + 0.16, z), V(0, WIRE + 0.14, z), 0.008, mastM));
    }
    named('overhead line', ol);

    // Bogies: frames with springs; the wheelsets in them are their own part.
    const bogies = new THREE.Group(), wheels = new THREE.Group();
    const wheelGeo = new THREE.CylinderGeometry(WR, WR, 0.02, 20).rotateZ(Math.PI / 2);
    const wheelM = metal(0x9aa5b1);
    const bogie = (z, axles, spacing) => {
      const f = new THREE.Mesh(new THREE.BoxGeometry(WID - 0.04, 0.05, spacing * (axles - 1) + 0.16), mat(0x5c677d));
      f.position.set(0, WR + 0.015, z);
      bogies.add(f);
      for (let a = 0; a < axles; a++) {
        const az = z - (spacing * (axles - 1)) / 2 + a * spacing;
        for (const sx of [-1, 1]) {
          const w = new THREE.Mesh(wheelGeo, wheelM);
          w.position.set(sx * (GAUGE / 2 + 0.005), WR + 0.012, az);
          wheels.add(w);
        }
        wheels.add(rod(V(-GAUGE / 2, WR + 0.012, az), V(GAUGE / 2, WR + 0.012, az), 0.008, wheelM));
      }
    };
    bogie(0.65, 3, 0.16); bogie(1.9, 3, 0.16); bogie(-0.35, 2, 0.24); bogie(-1.75, 2, 0.24);
    named('bogies', bogies);
    named('wheels', wheels);

    const coup = new THREE.Group();
    coup.add(rod(V(0, 0.15, 0.25), V(0, 0.15, 0.05), 0.02, metal(0x6c757d)));
    const knuckle = new THREE.Mesh(new THREE.BoxGeometry(0.07, 0.05, 0.05), metal(0xe9c46a));
    knuckle.position.set(0, 0.15, 0.15);
    coup.add(knuckle);
    named('coupler', coup);

    // Passenger coach: blue with a cream window band, rows of windows and two doors a side.
    const coach = side([[-2.2, FLOOR], [0.05, FLOOR], [0.05, ROOF - 0.02], [0.0, ROOF + 0.01], [-2.15, ROOF + 0.01], [-2.2, ROOF - 0.02]], WID, metal(0x1d5fa8, 0.45));
    const wins = new THREE.InstancedMesh(new THREE.BoxGeometry(0.004, 0.07, 0.08), mat(0xf2e8cf), 40);
    let k = 0;
    for (const sx of [-1, 1]) {
      for (let i = 0; i < 18; i++) {
        const z = -1.95 + i * 0.11;
        if (Math.abs(z + 1.05) < 0.08) continue;
        wins.setMatrixAt(k++, m4.makeTranslation(sx * (WID / 2 + 0.002), 0.33, z));
      }
      for (const z of [-2.08, -0.07]) {
        const d = new THREE.Mesh(new THREE.BoxGeometry(0.004, 0.2, 0.07), mat(0x9aa5b1));
        d.position.set(sx * (WID / 2 + 0.002), 0.25, z);
        coach.add(d);
      }
    }
    wins.count = k;
    coach.add(wins);
    named('passenger coach', coach);

    const rails = new THREE.Group();
    for (const sx of [-1, 1]) {
      const r = new THREE.Mesh(new THREE.BoxGeometry(0.012, 0.018, 5.2), metal(0xc9ccd1, 0.3));
      r.position.set(sx * (GAUGE / 2 + 0.006), 0.009, 0.05);
      rails.add(r);
    }
    named('rails', rails);
    const sl = new THREE.InstancedMesh(new THREE.BoxGeometry(0.3, 0.015, 0.035), mat(0x9c6644), 87);
    for (let i = 0; i < 87; i++) sl.setMatrixAt(i, m4.makeTranslation(0, -0.008, -2.52 + i * 0.06));
    named('sleepers', sl);
    return g;
  };
})();
