// The "auto_rickshaw" model pack: a three-wheeled Indian auto rickshaw (about 2.6 m long,
// 1.3 m wide, 1.7 m high; one unit is a metre), front towards +Z, in the green body and yellow
// canopy of the ones that run on gas. The driver steers the single front wheel with a
// handlebar; the passengers sit on the bench behind over the engine that drives the two rear
// wheels.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.auto_rickshaw = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, rod } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.35);
    const side = (pts, width, m, bevel = 0.03, x = 0) => {
      const o = new THREE.Mesh(kit.sideGeometry(pts, width, bevel, 2), m);
      o.position.x = x;
      return o;
    };
    const WR = 0.22, FZ = 0.95, RZ = -0.95, TRACK = 1.15, WID = 1.3;
    const green = metal(0x2f9e44, 0.35), yellow = mat(0xf6c90e), chrome = metal(0xc9ccd1, 0.3);

    const wheel = (x, z) => {
      const w = new THREE.Group();
      w.add(new THREE.Mesh(new THREE.TorusGeometry(WR - 0.06, 0.06, 12, 28).rotateY(Math.PI / 2), mat(0x565a63)));
      w.add(new THREE.Mesh(new THREE.CylinderGeometry(WR - 0.07, WR - 0.07, 0.1, 20).rotateZ(Math.PI / 2), metal(0xd0d4d9)));
      w.position.set(x, WR, z);
      return w;
    };
    named('front wheel', wheel(0, FZ));
    const rw = new THREE.Group();
    rw.add(wheel(-TRACK / 2, RZ), wheel(TRACK / 2, RZ));
    named('rear wheels', rw);

    // Body: the floor pan and the rear tub with its sides, rounded at the back.
    const body = new THREE.Group();
    body.add(side([[0.75, 0.3], [0.75, 0.4], [-1.3, 0.4], [-1.3, 0.3]], WID - 0.1, green));
    for (const sx of [-1, 1]) body.add(side([[-0.35, 0.4], [-0.35, 0.8], [-1.3, 0.85], [-1.33, 0.4]], 0.06, green, 0.02, sx * (WID / 2 - 0.03)));
    body.add(side([[-1.25, 0.4], [-1.28, 0.85], [-1.34, 0.85], [-1.34, 0.4]], WID - 0.06, green));
    for (const sx of [-1, 1]) {
      const guard = new THREE.Mesh(new THREE.TorusGeometry(WR + 0.06, 0.05, 8, 16, Math.PI).rotateY(Math.PI / 2), green);
      guard.position.set(sx * TRACK / 2, WR, RZ);
      body.add(guard);
    }
    named('body', body);

    // Front cowl round the steering: a rounded nose that rises to the dashboard.
    const cowl = side([[0.72, 0.4], [1.22, 0.52], [1.3, 0.75], [1.1, 1.0], [0.82, 1.02], [0.72, 0.8]], 0.9, green, 0.06);
    const mud = new THREE.Mesh(new THREE.TorusGeometry(WR + 0.05, 0.05, 8, 16, Math.PI).rotateY(Math.PI / 2), green);
    mud.position.set(0, WR, FZ);
    cowl.add(mud);
    mud.position.set(0, WR, FZ);
    const fork = rod(V(0, 0.5, 1.08), V(0, WR, FZ), 0.03, chrome);
    g.add(fork);
    named('front cowl', cowl);
    const hl = new THREE.Mesh(new THREE.CylinderGeometry(0.09, 0.09, 0.06, 20).rotateX(Math.PI / 2), mat(0xfdf0d5, { emissive: 0x6b6040 }));
    hl.position.set(0, 0.8, 1.34);
    named('headlight', hl);

    const glass = new THREE.MeshStandardMaterial({ color: 0xa9d6e5, transparent: true, opacity: 0.45, roughness: 0.1, side: THREE.DoubleSide });
    const ws = new THREE.Mesh(new THREE.PlaneGeometry(1.15, 0.55), glass);
    ws.position.set(0, 1.3, 1.0);
    ws.rotation.x = -0.25;
    named('windscreen', ws);

    const bar = new THREE.Group();
    bar.add(rod(V(0, 1.0, 0.85), V(0, 1.1, 0.72), 0.025, chrome));
    bar.add(rod(V(-0.36, 1.12, 0.68), V(0.36, 1.12, 0.68), 0.02, chrome));
    for (const sx of [-1, 1]) bar.add(rod(V(sx * 0.3, 1.12, 0.68), V(sx * 0.42, 1.12, 0.68), 0.028, mat(0x5c5f66)));
    named('handlebar', bar);

    const seatM = mat(0x9d4edd);
    const ds = new THREE.Group();
    ds.add(side([[0.45, 0.62], [0.45, 0.72], [0.05, 0.72], [0.05, 0.62]], 0.52, seatM));
    ds.add(rod(V(0, 0.4, 0.25), V(0, 0.62, 0.25), 0.05, chrome));
    named('driver seat', ds);
    const ps = new THREE.Group();
    ps.add(side([[-0.4, 0.62], [-0.4, 0.74], [-0.95, 0.74], [-0.95, 0.62]], WID - 0.16, seatM));
    ps.add(side([[-0.98, 0.74], [-1.06, 1.15], [-1.16, 1.15], [-1.1, 0.74]], WID - 0.16, seatM));
    named('passenger seat', ps);

    const eng = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.2, 0.45), metal(0x8d99ae, 0.45));
    eng.position.set(0, 0.3, -0.85);
    const exh = rod(V(0.35, 0.28, -0.7), V(0.45, 0.28, -1.35), 0.04, chrome);
    eng.add(exh);
    exh.position.sub(eng.position);
    named('engine', eng);

    // Canopy: the folding roof over a frame of tubes, closed at the back with a small window.
    const can = new THREE.Group();
    can.add(side([[1.05, 1.52], [0.92, 1.64], [0.5, 1.72], [-1.15, 1.72], [-1.33, 1.6], [-1.36, 0.85], [-1.31, 0.85], [-1.28, 1.56], [-1.12, 1.66], [0.5, 1.66], [0.9, 1.58]], WID + 0.04, yellow, 0.03));
    const win = new THREE.Mesh(new THREE.PlaneGeometry(0.5, 0.22), glass);
    win.position.set(0, 1.35, -1.37);
    can.add(win);
    const tubeM = metal(0x9aa5b1);
    for (const sx of [-1, 1]) {
      can.add(rod(V(sx * 0.6, 1.0, 0.95), V(sx * 0.62, 1.55, 1.02), 0.022, tubeM));
      can.add(rod(V(sx * 0.62, 0.82, -0.35), V(sx * 0.62, 1.68, -0.35), 0.022, tubeM));
    }
    named('canopy', can);
    return g;
  };
})();
