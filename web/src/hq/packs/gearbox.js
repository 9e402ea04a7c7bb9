// The "gearbox" model pack: a manual car gearbox with its casing drawn as glass. The input
// shaft's drive gear turns the countershaft below; each countershaft gear meshes with a gear
// that runs free on the output shaft until a synchroniser sleeve, moved by a shift fork from
// the gear lever, locks it to the shaft. Every pair shares one tooth size, so the pitch
// circles touch and the teeth interleave.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.gearbox = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const MOD = 0.05; // pitch diameter / teeth for every gear here
    const TOP = 0.5, BOT = -0.5;

    // A spur gear in the XY plane with n teeth on pitch radius r, width w, axis along Z.
    const gearGeo = (r, w, hole) => {
      const n = Math.round((2 * r) / MOD), ra = r + MOD, rf = r - 1.25 * MOD, p = (Math.PI * 2) / n;
      const s = new THREE.Shape();
      for (let i = 0; i < n; i++) {
        const a = i * p;
        [[rf, -0.5], [rf, -0.27], [ra, -0.13], [ra, 0.13], [rf, 0.27]].forEach(([rr, f], j) => {
          const t = a + f * p;
          if (i === 0 && j === 0) s.moveTo(rr * Math.cos(t), rr * Math.sin(t));
          else s.lineTo(rr * Math.cos(t), rr * Math.sin(t));
        });
      }
      s.closePath();
      const h = new THREE.Path();
      h.absarc(0, 0, hole, 0, Math.PI * 2, true);
      s.holes.push(h);
      const geo = new THREE.ExtrudeGeometry(s, { depth: w, bevelEnabled: false, curveSegments: 6 });
      geo.translate(0, 0, -w / 2);
      return { geo, n };
    };
    // A gear turned onto the X axis at (x, y); `low` gears sit under a mating gear and are
    // turned half a tooth so a gap faces the mating tooth.
    const gear = (r, w, x, y, m, low) => {
      const { geo, n } = gearGeo(r, w, 0.09);
      const o = new THREE.Mesh(geo, m);
      const hold = new THREE.Group();
      hold.add(o);
      o.rotation.z = low ? Math.PI / 2 + Math.PI / n : -Math.PI / 2;
      hold.rotation.y = Math.PI / 2;
      hold.position.set(x, y, 0);
      return hold;
    };
    const shaft = (x0, x1, y, r, m) => {
      const o = new THREE.Mesh(new THREE.CylinderGeometry(r, r, x1 - x0, 20), m);
      o.rotation.z = Math.PI / 2;
      o.position.set((x0 + x1) / 2, y, 0);
      return o;
    };

    const pairs = [ // x, pitch radius on the main line (countershaft gets 1 - r), width
      [-1.45, 0.4, 0.22], [-0.65, 0.45, 0.2], [0.15, 0.55, 0.2], [0.95, 0.65, 0.22],
    ];
    named('input shaft', shaft(-2.7, -1.3, TOP, 0.09, metal(0xe0b94a)));
    const drive = named('drive gear', gear(pairs[0][1], pairs[0][2], pairs[0][0], TOP, metal(0xe07a5f)));
    const hub = new THREE.Mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.36, 20).rotateX(Math.PI / 2), metal(0xe07a5f));
    drive.add(hub); // in the gear's own frame, whose Z is the shaft

    named('countershaft', shaft(-1.8, 1.3, BOT, 0.1, metal(0xb8c4d0)));
    const cg = new THREE.Group();
    for (const [x, r, w] of pairs) cg.add(gear(1 - r, w, x, BOT, metal(0x6aa9d8), true));
    named('countershaft gears', cg);

    named('output shaft', shaft(-1.3, 2.6, TOP, 0.1, metal(0xd9c27a)));
    const og = new THREE.Group();
    for (const [x, r, w] of pairs.slice(1)) og.add(gear(r, w, x, TOP, metal(0x8bc34a)));
    named('output shaft gears', og);

    // Synchroniser sleeves between the gears they lock, with their dog-tooth rings.
    const syn = new THREE.Group();
    for (const x of [-1.05, 0.55]) {
      const s = new THREE.Mesh(new THREE.CylinderGeometry(0.28, 0.28, 0.18, 28, 1, true), metal(0xf2cc8f));
      s.material.side = THREE.DoubleSide;
      s.rotation.z = Math.PI / 2;
      s.position.set(x, TOP, 0);
      syn.add(s);
      const hub = shaft(x - 0.08, x + 0.08, TOP, 0.2, metal(0xcfa86a));
      syn.add(hub);
      const groove = new THREE.Mesh(new THREE.TorusGeometry(0.29, 0.025, 8, 28), metal(0xa77c40));
      groove.rotation.y = Math.PI / 2;
      groove.position.set(x, TOP, 0);
      syn.add(groove);
    }
    named('synchroniser sleeves', syn);

    // Shift forks ride in the sleeves' grooves, hung from selector rails up in the casing.
    const forks = new THREE.Group();
    const fm = mat(0xc77dff);
    for (const x of [-1.05, 0.55]) {
      const arc = new THREE.Mesh(new THREE.TorusGeometry(0.32, 0.035, 8, 20, Math.PI), fm);
      arc.rotation.y = Math.PI / 2;
      arc.position.set(x, TOP, 0);
      forks.add(arc);
      const arm = new THREE.Mesh(new THREE.BoxGeometry(0.06, 0.5, 0.08), fm);
      arm.position.set(x, TOP + 0.55, 0);
      forks.add(arm);
    }
    forks.add(shaft(-1.6, 1.3, TOP + 0.82, 0.04, fm));
    named('shift forks', forks);

    const lever = new THREE.Group();
    const stick = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.05, 1.1, 12), mat(0x9aa5b1));
    stick.position.set(-0.2, TOP + 1.4, 0);
    lever.add(stick);
    const knob = new THREE.Mesh(new THREE.SphereGeometry(0.14, 16, 12), mat(0x3d5a80));
    knob.position.set(-0.2, TOP + 2.0, 0);
    lever.add(knob);
    const boot = new THREE.Mesh(new THREE.ConeGeometry(0.2, 0.3, 16), mat(0x6c757d));
    boot.position.set(-0.2, TOP + 1.0, 0);
    lever.add(boot);
    named('gear lever', lever);

    const glass = new THREE.MeshStandardMaterial({ color: 0xbfd7ea, transparent: true, opacity: 0.25, roughness: 0.3, side: THREE.DoubleSide, depthWrite: false });
    const box = new THREE.Mesh(new THREE.BoxGeometry(3.5, 2.1, 1.7), glass);
    box.position.set(-0.05, 0.08, 0);
    named('casing', box);
    return g;
  };
})();
