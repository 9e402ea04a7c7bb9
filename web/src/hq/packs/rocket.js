// The "rocket" model pack: a two-stage liquid-fuelled launcher, its skin cut open on the side
// facing the viewer. In the first stage the liquid oxygen tank sits above the fuel tank and
// both feed the cluster of engines at the base; the interstage joins it to the second stage
// with its own tanks and engine, and the payload fairing at the top shelters the satellite.
// Grid fins and landing legs on the first stage steer it back to land.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.rocket = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { v2 } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.35, 0.4);
    const R = 0.22, CUT0 = 1.45, CUT = Math.PI * 2 - 1.7; // skin drawn outside a window facing the viewer
    const skin = (pts, c) => {
      const m = metal(c, 0.45);
      m.side = THREE.DoubleSide;
      return new THREE.Mesh(new THREE.LatheGeometry(v2(pts), 40, CUT0, CUT), m);
    };
    const tank = (r, y0, y1, c) => {
      const t = new THREE.Mesh(new THREE.CapsuleGeometry(r, y1 - y0 - 2 * r * 0.6, 6, 24), metal(c, 0.4));
      t.scale.y = 1;
      t.position.y = (y0 + y1) / 2;
      return t;
    };
    const bell = (r, h) => new THREE.LatheGeometry(v2([[r * 0.35, 0], [r * 0.4, -h * 0.25], [r * 0.7, -h * 0.7], [r, -h]]), 20);

    named('first stage', skin([[R, 0.15], [R, 2.75]], 0xd5dbe2));
    named('liquid oxygen tank', tank(R - 0.03, 1.75, 2.7, 0x4895ef));
    named('fuel tank', tank(R - 0.03, 0.3, 1.7, 0xf4a261));
    const eng = new THREE.Group();
    const bm = metal(0xb08968, 0.35);
    const spots = [[0, 0]];
    for (let i = 0; i < 8; i++) spots.push([0.14 * Math.cos((i / 8) * Math.PI * 2), 0.14 * Math.sin((i / 8) * Math.PI * 2)]);
    for (const [x, z] of spots) {
      const b = new THREE.Mesh(bell(0.055, 0.16), bm);
      b.material.side = THREE.DoubleSide;
      b.position.set(x, 0.15, z);
      eng.add(b);
    }
    const skirt = new THREE.Mesh(new THREE.CylinderGeometry(R + 0.01, R + 0.01, 0.06, 32), metal(0x6c757d));
    skirt.position.y = 0.16;
    eng.add(skirt);
    named('rocket engines', eng);

    const fins = new THREE.Group();
    for (let i = 0; i < 4; i++) {
      const a = (i / 4) * Math.PI * 2 + Math.PI / 4;
      const f = new THREE.Group();
      const frame = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.12, 0.015), metal(0x8d99ae));
      f.add(frame);
      for (const d of [-0.04, 0, 0.04]) {
        const bar = new THREE.Mesh(new THREE.BoxGeometry(0.012, 0.13, 0.02), metal(0x6c757d));
        bar.position.x = d;
        bar.rotation.z = 0.7;
        f.add(bar);
      }
      f.position.set((R + 0.08) * Math.sin(a), 2.62, (R + 0.08) * Math.cos(a));
      f.rotation.y = a + Math.PI / 2;
      fins.add(f);
    }
    named('grid fins', fins);
    const legs = new THREE.Group();
    for (let i = 0; i < 4; i++) {
      const a = (i / 4) * Math.PI * 2 + Math.PI / 4;
      const l = new THREE.Mesh(new THREE.BoxGeometry(0.05, 0.75, 0.03), metal(0x495057 + 0x202020));
      l.position.set((R + 0.02) * Math.sin(a), 0.52, (R + 0.02) * Math.cos(a));
      l.rotation.y = a;
      legs.add(l);
      const foot = new THREE.Mesh(new THREE.BoxGeometry(0.07, 0.03, 0.06), metal(0x6c757d));
      foot.position.set((R + 0.03) * Math.sin(a), 0.14, (R + 0.03) * Math.cos(a));
      legs.add(foot);
    }
    named('landing legs', legs);

    const inter = new THREE.Group();
    inter.add(skin([[R, 2.75], [R, 3.0]], 0x5c677d));
    const e2 = new THREE.Mesh(bell(0.12, 0.28), metal(0xb08968, 0.35));
    e2.material.side = THREE.DoubleSide;
    e2.position.y = 3.1;
    inter.add(e2);
    named('interstage', inter);

    const s2 = new THREE.Group();
    s2.add(skin([[R, 3.0], [R, 3.75]], 0xd5dbe2));
    s2.add(tank(R - 0.04, 3.38, 3.72, 0x4895ef));
    s2.add(tank(R - 0.04, 3.08, 3.36, 0xf4a261));
    named('second stage', s2);

    const fair = skin([[R + 0.02, 3.75], [R + 0.03, 4.2], [0.2, 4.45], [0.12, 4.62], [0.04, 4.7], [0, 4.71]], 0xc9d1db);
    named('payload fairing', fair);
    const pay = new THREE.Group();
    const bus = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.26, 0.16), mat(0xd4a017));
    bus.position.y = 4.05;
    pay.add(bus);
    for (const s of [-1, 1]) {
      const panel = new THREE.Mesh(new THREE.BoxGeometry(0.015, 0.28, 0.1), mat(0x3a5ba0));
      panel.position.set(s * 0.1, 4.05, 0);
      pay.add(panel);
    }
    const adapter = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.12, 0.1, 20), metal(0x9aa5b1));
    adapter.position.y = 3.85;
    pay.add(adapter);
    named('payload', pay);
    return g;
  };
})();
