// The "ev_drivetrain" model pack: the drive of a battery electric car on its chassis, the body
// drawn as faint glass, front towards +Z (one unit is a metre). The flat battery pack under the
// floor feeds the inverter through the orange high-voltage cables; the inverter turns its
// direct current into three-phase current for the motor at the rear axle, whose reduction gear
// (a small gear driving a large one) and differential turn the half shafts to the wheels. The
// charging port fills the battery through the onboard charger; the radiator up front cools it
// all.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.ev_drivetrain = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const tube = (pts, r, m) => new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts), pts.length * 10, r, 8), m);
    const alongX = (r, len, m, x, y, z, seg = 24) => {
      const o = new THREE.Mesh(new THREE.CylinderGeometry(r, r, len, seg).rotateZ(Math.PI / 2), m);
      o.position.set(x, y, z);
      return o;
    };
    const WR = 0.33, TRACK = 1.6, FZ = 1.45, RZ = -1.45;

    const wheels = new THREE.Group();
    for (const z of [FZ, RZ]) {
      for (const sx of [-1, 1]) {
        wheels.add(alongX(WR, 0.24, mat(0x5c5f66), sx * TRACK / 2, WR, z, 28));
        wheels.add(alongX(0.21, 0.25, metal(0xced4da, 0.3), sx * TRACK / 2, WR, z, 20));
      }
    }
    named('wheels', wheels);

    const pack = new THREE.Group();
    const tray = new THREE.Mesh(new THREE.BoxGeometry(1.45, 0.1, 2.1), metal(0x4d6a8a, 0.5));
    tray.position.set(0, 0.2, 0.05);
    pack.add(tray);
    for (const sx of [-1, 1]) {
      const wall = new THREE.Mesh(new THREE.BoxGeometry(0.03, 0.16, 2.1), metal(0x4d6a8a, 0.5));
      wall.position.set(sx * 0.71, 0.28, 0.05);
      pack.add(wall);
    }
    named('battery pack', pack);
    const mods = new THREE.InstancedMesh(new THREE.BoxGeometry(0.3, 0.1, 0.3), mat(0x52b788), 24);
    const m4 = new THREE.Matrix4();
    let k = 0;
    for (let i = 0; i < 4; i++) for (let j = 0; j < 6; j++) mods.setMatrixAt(k++, m4.makeTranslation(-0.51 + i * 0.34, 0.3, -0.8 + j * 0.34));
    named('battery modules', mods);

    // Rear drive unit: motor ahead of the axle line, reduction gears in the plane x = 0.32.
    const MZ = RZ + 0.23;
    const motor = new THREE.Group();
    motor.add(alongX(0.16, 0.42, metal(0x457b9d, 0.45), 0.05, WR, MZ, 28));
    for (let i = 0; i < 10; i++) {
      const fin = new THREE.Mesh(new THREE.TorusGeometry(0.165, 0.012, 6, 28).rotateY(Math.PI / 2), metal(0x3a6a8c));
      fin.position.set(-0.12 + i * 0.036, WR, MZ);
      motor.add(fin);
    }
    named('electric motor', motor);

    const MOD = 0.014;
    const gearGeo = (r, w) => {
      const n = Math.round((2 * r) / MOD), ra = r + MOD, rf = r - 1.25 * MOD, p = (Math.PI * 2) / n;
      const s = new THREE.Shape();
      for (let i = 0; i < n; i++) {
        [[rf, -0.5], [rf, -0.27], [ra, -0.13], [ra, 0.13], [rf, 0.27]].forEach(([rr, f], j) => {
          const t = i * p + f * p;
          if (i === 0 && j === 0) s.moveTo(rr * Math.cos(t), rr * Math.sin(t)); else s.lineTo(rr * Math.cos(t), rr * Math.sin(t));
        });
      }
      s.closePath();
      const geo = new THREE.ExtrudeGeometry(s, { depth: w, bevelEnabled: false, curveSegments: 4 });
      geo.translate(0, 0, -w / 2);
      return { geo, n };
    };
    const red = new THREE.Group();
    const gear = (r, z, c, low) => {
      const { geo, n } = gearGeo(r, 0.05);
      const o = new THREE.Mesh(geo, metal(c, 0.35));
      o.rotation.z = low ? Math.PI + Math.PI / n : 0;
      const h = new THREE.Group();
      h.add(o);
      h.rotation.y = Math.PI / 2;
      h.position.set(0.32, WR, z);
      red.add(h);
    };
    gear(0.07, MZ, 0xe9c46a, false);
    gear(0.161, RZ, 0xf4a261, true);
    red.add(alongX(0.03, 0.12, metal(0xced4da), 0.3, WR, MZ, 10));
    const glass = new THREE.MeshStandardMaterial({ color: 0xbfd7ea, transparent: true, opacity: 0.25, roughness: 0.3, side: THREE.DoubleSide, depthWrite: false });
    const gcase = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.42, 0.58), glass);
    gcase.position.set(0.32, WR, (MZ + RZ) / 2);
    red.add(gcase);
    const diff = new THREE.Mesh(new THREE.SphereGeometry(0.1, 16, 12), metal(0xbc6c25));
    diff.position.set(0.2, WR, RZ);
    red.add(diff);
    named('reduction gear', red);

    const shafts = new THREE.Group();
    shafts.add(alongX(0.03, TRACK / 2 - 0.45, metal(0xd9c27a), (TRACK / 2 + 0.36) / 2 + 0.02, WR, RZ, 12));
    shafts.add(alongX(0.03, TRACK / 2 + 0.1, metal(0xd9c27a), (-TRACK / 2 + 0.2) / 2, WR, RZ, 12));
    for (const x of [-0.55, 0.6]) {
      const boot = new THREE.Mesh(new THREE.SphereGeometry(0.055, 12, 8), mat(0x6c757d));
      boot.position.set(x, WR, RZ);
      shafts.add(boot);
    }
    named('half shafts', shafts);

    const inv = new THREE.Group();
    const box = new THREE.Mesh(new THREE.BoxGeometry(0.36, 0.14, 0.3), metal(0xb8c4d0, 0.35));
    box.position.set(0.0, WR + 0.25, MZ + 0.02);
    inv.add(box);
    for (let i = 0; i < 3; i++) inv.add(tube([V(-0.08 + i * 0.08, WR + 0.18, MZ + 0.02), V(-0.08 + i * 0.08, WR + 0.17, MZ - 0.05), V(-0.06 + i * 0.06, WR + 0.15, MZ - 0.1)], 0.015, mat(0xf77f00)));
    named('inverter', inv);

    const orange = mat(0xf77f00);
    const hv = new THREE.Group();
    for (const dx of [-0.05, 0.05]) hv.add(tube([V(dx, 0.34, -0.95), V(dx, 0.42, -1.05), V(dx + 0.02, WR + 0.24, MZ + 0.17)], 0.02, orange));
    hv.add(tube([V(-0.3, 0.34, -0.95), V(-0.4, 0.45, -1.1), V(-0.5, 0.55, -1.35)], 0.018, orange));
    hv.add(tube([V(-0.6, 0.6, -1.45), V(-0.72, 0.72, -1.65), V(-0.78, 0.82, -1.8)], 0.016, orange));
    named('high-voltage cables', hv);

    const obc = new THREE.Mesh(new THREE.BoxGeometry(0.28, 0.12, 0.22), metal(0x9d8df1, 0.4));
    obc.position.set(-0.5, 0.58, -1.4);
    named('onboard charger', obc);
    const port = new THREE.Group();
    const socket = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 0.05, 20).rotateZ(Math.PI / 2), mat(0x4cc9f0, { emissive: 0x0a3a4a }));
    socket.position.set(-0.8, 0.82, -1.82);
    port.add(socket);
    const flap = new THREE.Mesh(new THREE.BoxGeometry(0.015, 0.16, 0.16), mat(0x577590));
    flap.position.set(-0.83, 0.82, -1.72);
    flap.rotation.y = 0.8;
    port.add(flap);
    named('charging port', port);

    const rad = new THREE.Group();
    const core = new THREE.Mesh(new THREE.BoxGeometry(0.9, 0.38, 0.06), metal(0x90be6d, 0.5));
    core.position.set(0, 0.5, 1.95);
    rad.add(core);
    rad.add(tube([V(0.3, 0.4, 1.9), V(0.35, 0.35, 0.0), V(0.3, 0.4, -1.0), V(0.16, WR + 0.1, MZ + 0.08)], 0.022, mat(0x4895ef)));
    named('radiator', rad);

    // The car's outline, drawn as its edges only, to show where the parts sit.
    const s = new THREE.Shape();
    [[-2.3, 0.22], [2.25, 0.22], [2.3, 0.65], [1.3, 0.95], [0.35, 1.42], [-1.45, 1.42], [-2.3, 0.95]].forEach(([z, y], i) => (i ? s.lineTo(z, y) : s.moveTo(z, y)));
    s.closePath();
    const shellGeo = new THREE.ExtrudeGeometry(s, { depth: 1.76, bevelEnabled: false }).translate(0, 0, -0.88).rotateY(-Math.PI / 2);
    g.add(new THREE.LineSegments(new THREE.EdgesGeometry(shellGeo, 20), new THREE.LineBasicMaterial({ color: 0x8fb3d9 })));
    return g;
  };
})();
