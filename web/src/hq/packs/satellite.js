// The "satellite" model pack: a communications satellite. The box-shaped bus, wrapped in gold
// thermal blanket, carries the fuel, the thrusters that keep it on station and the star tracker
// that tells it where it points; two solar array wings on their yokes turn to the Sun, and the
// dish antennas reflect the signal into and out of their feed horns.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.satellite = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { v2 } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.4);
    const B = 0.5; // half-size of the bus

    const bus = new THREE.Group();
    bus.add(new THREE.Mesh(new THREE.BoxGeometry(2 * B, 2.4 * B, 2 * B), metal(0xd4a017, 0.35)));
    named('bus', bus);
    const rads = new THREE.Group();
    for (const s of [-1, 1]) {
      const r = new THREE.Mesh(new THREE.BoxGeometry(2 * B * 0.9, 2.4 * B * 0.9, 0.02), metal(0xc3ccd6, 0.3));
      r.position.z = s * (B + 0.01);
      rads.add(r);
    }
    named('radiator panels', rads);

    // Solar wings along ±X: a yoke, then three panels of cells each.
    const arrays = new THREE.Group(), yokes = new THREE.Group();
    const cell = new THREE.InstancedMesh(new THREE.BoxGeometry(0.17, 0.17, 0.012), mat(0x2f4fa2), 2 * 3 * 4 * 5);
    const m4 = new THREE.Matrix4();
    let k = 0;
    for (const s of [-1, 1]) {
      const y = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.04, 0.04), metal(0xadb5bd));
      y.position.x = s * (B + 0.25);
      yokes.add(y);
      for (let p = 0; p < 3; p++) {
        const cx = s * (B + 0.55 + p * 0.92 + 0.44);
        const back = new THREE.Mesh(new THREE.BoxGeometry(0.88, 0.74, 0.01), metal(0x8d99ae));
        back.position.set(cx, 0, -0.01);
        arrays.add(back);
        for (let i = 0; i < 5; i++) for (let j = 0; j < 4; j++) cell.setMatrixAt(k++, m4.makeTranslation(cx - 0.36 + i * 0.18, -0.27 + j * 0.18, 0));
      }
    }
    arrays.add(cell);
    named('solar arrays', arrays);
    named('solar array yokes', yokes);

    // Dish antennas on the +Z and -Z faces... the main one on the front, a smaller on top.
    const dish = (r, depth) => {
      const pts = [];
      for (let i = 0; i <= 10; i++) { const x = (i / 10) * r; pts.push([x, (x * x) / (r * r) * depth]); }
      const m = new THREE.Mesh(new THREE.LatheGeometry(v2(pts), 32), mat(0xe0e4e8));
      m.material.side = THREE.DoubleSide;
      return m;
    };
    const dishes = new THREE.Group(), feeds = new THREE.Group();
    const d1 = dish(0.55, 0.2);
    d1.rotation.x = Math.PI / 2 - 0.25;
    d1.position.set(0.0, -0.15, B + 0.45);
    const arm = new THREE.Mesh(new THREE.BoxGeometry(0.04, 0.04, 0.5), metal(0xadb5bd));
    arm.position.set(0, -0.2, B + 0.2);
    dishes.add(d1, arm);
    const d2 = dish(0.3, 0.1);
    d2.position.set(0.15, 1.2 * B + 0.15, 0);
    d2.rotation.z = 0.3;
    dishes.add(d2);
    named('dish antennas', dishes);
    const horn = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.09, 0.18, 16), metal(0xe9c46a));
    horn.rotation.x = -Math.PI / 2 + 0.25;
    horn.position.set(0, 0.45, B + 0.3);
    const strut = new THREE.Mesh(new THREE.BoxGeometry(0.03, 0.6, 0.03), metal(0xadb5bd));
    strut.position.set(0, 0.25, B + 0.2);
    feeds.add(horn, strut);
    named('feed horns', feeds);

    const thr = new THREE.Group();
    const nozzle = new THREE.CylinderGeometry(0.03, 0.07, 0.12, 14);
    for (const [x, z] of [[-0.35, -0.35], [0.35, -0.35], [-0.35, 0.35], [0.35, 0.35]]) {
      const n = new THREE.Mesh(nozzle, metal(0x9c6644, 0.35));
      n.position.set(x, -1.2 * B - 0.06, z);
      thr.add(n);
    }
    const apogee = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.16, 0.3, 20), metal(0x9c6644, 0.35));
    apogee.position.y = -1.2 * B - 0.15;
    thr.add(apogee);
    named('thrusters', thr);
    const st = new THREE.Group();
    for (const x of [-0.25, -0.05]) {
      const c = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.06, 0.14, 14), metal(0x5c677d));
      c.position.set(x, 1.2 * B + 0.07, -0.3);
      st.add(c);
    }
    named('star tracker', st);
    g.rotation.y = -0.25;
    return g;
  };
})();
