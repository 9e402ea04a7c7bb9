// The "mars_rover" model pack: a six-wheeled Mars rover on a patch of red ground, front
// towards +Z. The body holds the computers; the rocker-bogie suspension lets each side's three
// wheels climb rocks while the body stays level. The mast carries the camera head, the arm
// reaches out with the drill turret, the power generator at the back turns heat into
// electricity, and the high-gain antenna talks straight to Earth.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.mars_rover = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, rod: bar } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.4);
    const WR = 0.26, X = 1.05, BY = 1.0;
    const WZ = [1.05, 0.0, -0.95];

    const ground = new THREE.Mesh(new THREE.CylinderGeometry(2.0, 2.0, 0.04, 40), mat(0x8f3f22));
    ground.position.y = -0.02;
    g.add(ground);
    for (const [x, z, r] of [[1.3, 1.2, 0.15], [-1.5, 0.7, 0.2], [0.7, -1.6, 0.12]]) {
      const rock = new THREE.Mesh(new THREE.DodecahedronGeometry(r, 0), mat(0x8c3f24));
      rock.position.set(x, r * 0.5, z);
      g.add(rock);
    }

    const wheels = new THREE.Group();
    for (const sx of [-1, 1]) {
      for (const z of WZ) {
        const w = new THREE.Group();
        w.add(new THREE.Mesh(new THREE.CylinderGeometry(WR, WR, 0.22, 24, 1, true).rotateZ(Math.PI / 2), metal(0xadb5bd, 0.45)));
        w.children[0].material.side = THREE.DoubleSide;
        const hub = new THREE.Mesh(new THREE.CylinderGeometry(0.1, 0.1, 0.2, 16).rotateZ(Math.PI / 2), metal(0x8d99ae));
        w.add(hub);
        for (let i = 0; i < 6; i++) {
          const sp = new THREE.Mesh(new THREE.BoxGeometry(0.02, WR - 0.04, 0.03), metal(0x8d99ae));
          sp.geometry.translate(0, (WR - 0.04) / 2, 0);
          sp.rotation.x = (i / 6) * Math.PI * 2;
          sp.position.x = sx * 0.1;
          w.add(sp);
        }
        const grousers = new THREE.InstancedMesh(new THREE.BoxGeometry(0.22, 0.015, 0.03), metal(0x6c757d), 16);
        const m4 = new THREE.Matrix4();
        for (let i = 0; i < 16; i++) { const a = (i / 16) * Math.PI * 2; m4.makeRotationX(-a).setPosition(0, WR * Math.cos(a), WR * Math.sin(a)); grousers.setMatrixAt(i, m4); }
        w.add(grousers);
        w.position.set(sx * X, WR, z);
        wheels.add(w);
      }
    }
    named('wheels', wheels);

    // Rocker from the body's pivot to the front wheel and to the bogie; the bogie carries the
    // middle and rear wheels.
    const sus = new THREE.Group();
    const sm = metal(0xc9ccd1, 0.35);
    for (const sx of [-1, 1]) {
      const x = sx * (X - 0.13);
      const pivot = V(x, BY - 0.1, 0.25), bog = V(x, 0.62, -0.45);
      sus.add(bar(pivot, V(x, 0.6, WZ[0]), 0.035, sm), bar(V(x, 0.6, WZ[0]), V(x, WR, WZ[0]), 0.03, sm));
      sus.add(bar(pivot, bog, 0.035, sm));
      sus.add(bar(bog, V(x, 0.5, WZ[1]), 0.03, sm), bar(V(x, 0.5, WZ[1]), V(x, WR, WZ[1]), 0.03, sm));
      sus.add(bar(bog, V(x, 0.5, WZ[2]), 0.03, sm), bar(V(x, 0.5, WZ[2]), V(x, WR, WZ[2]), 0.03, sm));
      const j = new THREE.Mesh(new THREE.SphereGeometry(0.06, 12, 8), metal(0xe9c46a));
      j.position.copy(pivot);
      sus.add(j);
      const j2 = j.clone();
      j2.position.copy(bog);
      sus.add(j2);
    }
    named('rocker-bogie suspension', sus);

    const body = new THREE.Group();
    const box = new THREE.Mesh(new THREE.BoxGeometry(1.5, 0.45, 2.0), mat(0xc9c1b1));
    box.position.set(0, BY + 0.12, 0);
    body.add(box);
    const deck = new THREE.Mesh(new THREE.BoxGeometry(1.56, 0.04, 2.06), metal(0xbfa46f));
    deck.position.set(0, BY + 0.36, 0);
    body.add(deck);
    named('body', body);

    const mast = new THREE.Group();
    const MZ = 0.75, MX = 0.45;
    mast.add(bar(V(MX, BY + 0.36, MZ), V(MX, BY + 1.45, MZ), 0.05, metal(0xe0ddd5)));
    named('mast', mast);
    const head = new THREE.Group();
    const hb = new THREE.Mesh(new THREE.BoxGeometry(0.42, 0.2, 0.2), mat(0xe0ddd5));
    hb.position.set(MX, BY + 1.55, MZ);
    head.add(hb);
    for (const dx of [-0.12, 0.12]) {
      const eye = new THREE.Mesh(new THREE.CylinderGeometry(0.045, 0.045, 0.06, 14).rotateX(Math.PI / 2), mat(0x457b9d));
      eye.position.set(MX + dx, BY + 1.55, MZ + 0.12);
      head.add(eye);
    }
    const laser = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 0.06, 16).rotateX(Math.PI / 2), mat(0x6a4c93));
    laser.position.set(MX, BY + 1.68, MZ + 0.08);
    head.add(laser);
    named('camera head', head);

    const arm = new THREE.Group();
    const am = metal(0xd9d4c7, 0.45);
    const a0 = V(-0.45, BY + 0.2, 1.0), a1 = V(-0.5, BY + 0.35, 1.55), a2 = V(-0.3, BY - 0.1, 1.9);
    arm.add(bar(a0, a1, 0.045, am), bar(a1, a2, 0.04, am));
    for (const p of [a0, a1]) { const j = new THREE.Mesh(new THREE.SphereGeometry(0.07, 12, 8), metal(0x8d99ae)); j.position.copy(p); arm.add(j); }
    named('robotic arm', arm);
    const tur = new THREE.Group();
    const hub = new THREE.Mesh(new THREE.CylinderGeometry(0.14, 0.14, 0.16, 16), metal(0x8d99ae));
    hub.position.copy(a2);
    tur.add(hub);
    const drill = bar(a2, a2.clone().add(V(0, -0.35, 0.05)), 0.025, metal(0xe9c46a));
    tur.add(drill);
    named('drill turret', tur);

    const rtg = new THREE.Group();
    const core = bar(V(0, BY + 0.1, -1.05), V(0, BY + 0.55, -1.45), 0.14, metal(0x5c677d, 0.45));
    rtg.add(core);
    for (let i = 0; i < 8; i++) {
      const fin = new THREE.Mesh(new THREE.BoxGeometry(0.02, 0.5, 0.18), metal(0x6c7a89));
      fin.position.copy(core.position);
      fin.quaternion.copy(core.quaternion);
      fin.rotateY((i / 8) * Math.PI * 2);
      fin.translateZ(0.17);
      rtg.add(fin);
    }
    named('power generator', rtg);

    const hga = new THREE.Group();
    const disc = new THREE.Mesh(new THREE.CylinderGeometry(0.24, 0.24, 0.04, 6), mat(0xcfc6b0));
    disc.position.set(-0.45, BY + 0.62, -0.45);
    disc.rotation.x = 0.9;
    hga.add(disc);
    hga.add(bar(V(-0.45, BY + 0.36, -0.45), V(-0.45, BY + 0.6, -0.45), 0.03, metal(0x8d99ae)));
    named('high-gain antenna', hga);
    return g;
  };
})();
