// The "traffic_signal" model pack: a road traffic signal on its post, front towards +Z. The
// signal head shows red at the top, amber in the middle and green at the bottom, each lamp
// under a visor against a backplate that makes it stand out; here red is lit. Lower down the
// pedestrian signal shows the walking and standing figures' lamps, with the push button that
// asks for a crossing.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.traffic_signal = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.35, 0.45);
    const HY = 3.0, HZ = 0.2; // centre of the amber lamp, front of the post

    const pole = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.08, 3.7, 20), metal(0x9aa5b1));
    pole.position.y = 1.85;
    named('pole', pole);
    const base = new THREE.Mesh(new THREE.CylinderGeometry(0.22, 0.26, 0.2, 24), metal(0x7d8597));
    base.position.y = 0.1;
    named('base', base);

    const headM = metal(0xd9a400, 0.5);
    const head = new THREE.Mesh(new THREE.BoxGeometry(0.42, 1.26, 0.3), headM);
    head.position.set(0, HY, HZ);
    const bracket = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.1, 0.2), metal(0x9aa5b1));
    bracket.position.set(0, HY, 0.08);
    head.add(bracket);
    bracket.position.set(0, 0, -0.12);
    named('signal head', head);
    const bp = new THREE.Mesh(new THREE.BoxGeometry(0.7, 1.5, 0.03), metal(0x495057 + 0x141414, 0.6));
    bp.position.set(0, HY, HZ - 0.17);
    const rim = new THREE.Mesh(new THREE.BoxGeometry(0.72, 1.52, 0.02), mat(0xf2e8cf));
    rim.position.set(0, HY, HZ - 0.19);
    bp.add(rim);
    rim.position.set(0, 0, -0.02);
    named('backplate', bp);

    const lamp = (name, dy, c, on) => {
      const l = new THREE.Mesh(new THREE.CylinderGeometry(0.15, 0.15, 0.04, 28).rotateX(Math.PI / 2),
        new THREE.MeshStandardMaterial({ color: on ? c : new THREE.Color(c).multiplyScalar(0.45), emissive: on ? new THREE.Color(c).multiplyScalar(0.8) : 0x000000, roughness: 0.3 }));
      l.position.set(0, HY + dy, HZ + 0.15);
      return named(name, l);
    };
    lamp('red light', 0.4, 0xff3b30, true);
    lamp('amber light', 0, 0xffb000, false);
    lamp('green light', -0.4, 0x2ecc71, false);
    const vis = new THREE.Group();
    for (const dy of [0.4, 0, -0.4]) {
      const v = new THREE.Mesh(new THREE.CylinderGeometry(0.175, 0.175, 0.22, 24, 1, true, Math.PI - 1.1, 2.2).rotateX(Math.PI / 2), headM);
      v.material = headM.clone();
      v.material.side = THREE.DoubleSide;
      v.position.set(0, HY + dy, HZ + 0.26);
      vis.add(v);
    }
    named('visors', vis);

    const ped = new THREE.Group();
    const box = new THREE.Mesh(new THREE.BoxGeometry(0.32, 0.6, 0.22), headM);
    box.position.set(0, 2.0, 0.16);
    ped.add(box);
    // A standing figure (red, lit) above a walking one (green, dark), drawn as simple shapes.
    const figure = (y, c, on, walking) => {
      const f = new THREE.Group();
      const m = new THREE.MeshStandardMaterial({ color: on ? c : new THREE.Color(c).multiplyScalar(0.45), emissive: on ? new THREE.Color(c).multiplyScalar(0.7) : 0x000000 });
      const headB = new THREE.Mesh(new THREE.SphereGeometry(0.025, 10, 8), m);
      headB.position.y = 0.08;
      f.add(headB);
      const torso = new THREE.Mesh(new THREE.BoxGeometry(0.04, 0.08, 0.01), m);
      torso.position.y = 0.02;
      f.add(torso);
      for (const s of [-1, 1]) {
        const leg = new THREE.Mesh(new THREE.BoxGeometry(0.015, 0.08, 0.01), m);
        leg.position.set(s * 0.012, -0.05, 0);
        if (walking) leg.rotation.z = s * 0.4;
        f.add(leg);
      }
      f.position.set(0, y, 0.275);
      f.scale.setScalar(1.7);
      ped.add(f);
    };
    figure(2.13, 0xff3b30, true, false);
    figure(1.87, 0x2ecc71, false, true);
    named('pedestrian signal', ped);
    const btn = new THREE.Group();
    const bb = new THREE.Mesh(new THREE.BoxGeometry(0.14, 0.22, 0.08), mat(0x4361ee));
    bb.position.set(0, 1.1, 0.11);
    btn.add(bb);
    const press = new THREE.Mesh(new THREE.CylinderGeometry(0.035, 0.035, 0.03, 16).rotateX(Math.PI / 2), mat(0xf2e8cf));
    press.position.set(0, 1.08, 0.16);
    btn.add(press);
    named('push button', btn);
    return g;
  };
})();
