// The "part_caster" model pack: a swivel caster wheel. The mounting plate bolts under the
// furniture; the swivel bearing's ring of balls lets the fork turn, and the axle sits behind
// the swivel axis so the wheel trails into line with the push. A foot brake presses on the
// tyre.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_caster = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.5, 0.4);
    const WR = 0.75, AX = -0.35, AY = WR; // wheel radius; the axle trails the swivel axis along -X

    const ps = new THREE.Shape();
    const H = 0.7, C = 0.12;
    ps.moveTo(-H + C, -H); ps.lineTo(H - C, -H); ps.quadraticCurveTo(H, -H, H, -H + C); ps.lineTo(H, H - C);
    ps.quadraticCurveTo(H, H, H - C, H); ps.lineTo(-H + C, H); ps.quadraticCurveTo(-H, H, -H, H - C); ps.lineTo(-H, -H + C);
    ps.quadraticCurveTo(-H, -H, -H + C, -H);
    for (const [x, y] of [[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5]]) {
      const h = new THREE.Path(); h.absarc(x, y, 0.07, 0, Math.PI * 2, true); ps.holes.push(h);
    }
    const plate = new THREE.Mesh(new THREE.ExtrudeGeometry(ps, { depth: 0.06, bevelEnabled: false }).rotateX(-Math.PI / 2), metal(0xb8c4d0));
    plate.position.y = 2.0;
    named('mounting plate', plate);

    const sw = new THREE.Group();
    const race = new THREE.Mesh(new THREE.CylinderGeometry(0.5, 0.5, 0.08, 32), metal(0x9aa5b1));
    race.position.y = 1.9;
    sw.add(race);
    const balls = new THREE.InstancedMesh(new THREE.SphereGeometry(0.05, 10, 8), metal(0xf2e8cf, 0.25), 16);
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2;
      balls.setMatrixAt(i, new THREE.Matrix4().makeTranslation(0.42 * Math.cos(a), 1.83, 0.42 * Math.sin(a)));
    }
    sw.add(balls);
    const kingpin = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, 0.35, 12), metal(0xe9c46a));
    kingpin.position.y = 1.88;
    sw.add(kingpin);
    named('swivel bearing', sw);

    // Fork: a top plate under the bearing and two legs down either side of the wheel.
    const fork = new THREE.Group();
    const fm = metal(0x4f86c6, 0.45);
    const top = new THREE.Mesh(new THREE.BoxGeometry(1.05, 0.08, 0.75), fm);
    top.position.set(AX / 2, 1.74, 0);
    fork.add(top);
    for (const s of [-1, 1]) {
      const leg = new THREE.Shape();
      leg.moveTo(-0.2, 0); leg.lineTo(0.32, 0); leg.lineTo(AX + 0.2 + 0.35, -0.95 - 0.1); leg.absarc(AX + 0.35, -1.0, 0.2, 0, Math.PI, true); leg.closePath();
      const geo = new THREE.ExtrudeGeometry(leg, { depth: 0.06, bevelEnabled: false });
      const m = new THREE.Mesh(geo, fm);
      m.position.set(-0.35 + AX / 2 + 0.35, 1.74, s * 0.34 - 0.03);
      fork.add(m);
    }
    named('fork', fork);

    const axle = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 0.9, 12).rotateX(Math.PI / 2), metal(0xced4da));
    axle.position.set(AX, AY, 0);
    const nut = new THREE.Mesh(new THREE.CylinderGeometry(0.1, 0.1, 0.06, 6).rotateX(Math.PI / 2), metal(0xced4da));
    nut.position.z = 0.42;
    axle.add(nut);
    named('axle', axle);

    const hub = new THREE.Group();
    const hm = mat(0xf4a261);
    const disc = new THREE.Mesh(new THREE.CylinderGeometry(WR - 0.17, WR - 0.17, 0.46, 36).rotateX(Math.PI / 2), hm);
    hub.add(disc);
    const boss = new THREE.Mesh(new THREE.CylinderGeometry(0.18, 0.18, 0.58, 20).rotateX(Math.PI / 2), metal(0xd9c27a));
    hub.add(boss);
    hub.position.set(AX, AY, 0);
    named('wheel hub', hub);

    const prof = [];
    for (let i = 0; i <= 16; i++) {
      const t = (i / 16) * Math.PI * 2;
      prof.push(new THREE.Vector2(WR - 0.1 + 0.1 * Math.cos(t), 0.22 * Math.sin(t)));
    }
    const tyre = new THREE.Mesh(new THREE.LatheGeometry(prof, 40).rotateX(Math.PI / 2), mat(0x5c677d));
    tyre.position.set(AX, AY, 0);
    named('tyre', tyre);

    const brake = new THREE.Group();
    const bm = mat(0xe63946);
    const lever = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.06, 0.3), bm);
    lever.position.set(AX + WR + 0.25, AY + 0.55, 0);
    lever.rotation.z = -0.35;
    brake.add(lever);
    const pad = new THREE.Mesh(new THREE.BoxGeometry(0.08, 0.2, 0.3), bm);
    pad.position.set(AX + WR * 0.72 + 0.03, AY + WR * 0.62, 0);
    pad.rotation.z = 0.8;
    brake.add(pad);
    named('brake', brake);
    return g;
  };
})();
