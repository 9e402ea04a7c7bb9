// The "turbine_steam" model pack: a power-station steam turbine with the top half of its
// casing lifted off. Steam enters through the control valve at the small high-pressure end,
// expands through row after row of blades that grow longer as the pressure falls, leaves at
// the big low-pressure end down into the exhaust hood to the condenser, and the rotor turns
// the generator through the coupling.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.turbine_steam = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const core = new THREE.Group(); // built along +Y, turned so steam flows along +X
    core.rotation.z = -Math.PI / 2;
    core.position.y = 0.4;
    g.add(core);
    const { v2 } = kit;
    const named = kit.namer(core);
    const metal = kit.metalOf(0.45, 0.4);

    const stage = (grp, n, rIn, rOut, chord, y, stagger, m) => { kit.bladeRow(grp, n, rIn, rOut, chord, y, stagger, m, 0.03, 1.3, 28); };
    const hp = new THREE.Group();
    for (let i = 0; i < 6; i++) stage(hp, 40, 0.32, 0.48 + i * 0.035, 0.09, -1.9 + i * 0.2, 0.7, metal(0xe07a5f));
    named('high-pressure blades', hp);
    const ip = new THREE.Group();
    for (let i = 0; i < 4; i++) stage(ip, 44, 0.38, 0.75 + i * 0.07, 0.12, -0.55 + i * 0.26, 0.6, metal(0xf2cc8f));
    named('intermediate-pressure blades', ip);
    const lp = new THREE.Group();
    for (let i = 0; i < 4; i++) stage(lp, 48, 0.42, 1.05 + i * 0.13, 0.16, 0.65 + i * 0.32, 0.5, metal(0x81b29a));
    named('low-pressure blades', lp);

    named('rotor shaft', new THREE.Mesh(new THREE.CylinderGeometry(0.14, 0.14, 5.0, 20), metal(0xd9c27a))).position.y = 0.1;

    // Lower half of the casing (the upper half is lifted off).
    const cas = new THREE.Group();
    const cm = new THREE.MeshStandardMaterial({ color: 0x8d99ae, metalness: 0.35, roughness: 0.5, side: THREE.DoubleSide });
    const prof = v2([[0.62, -2.15], [0.78, -1.0], [1.05, -0.7], [1.12, 0.4], [1.75, 0.6], [1.75, 1.95], [0.5, 2.05]]);
    cas.add(new THREE.Mesh(new THREE.LatheGeometry(prof, 40, 0, Math.PI), cm));
    named('casing', cas);

    const exh = new THREE.Mesh(new THREE.BoxGeometry(1.6, 1.2, 2.2), metal(0x6d8fa6, 0.5));
    exh.position.set(1.3, -1.8, 0);
    named('exhaust hood', exh, g);

    // Steam in: a pipe from above to the high-pressure end, with its control valve.
    const inlet = new THREE.Group();
    const pipeCurve = new THREE.CatmullRomCurve3([new THREE.Vector3(-2.1, 2.6, 0), new THREE.Vector3(-2.1, 1.6, 0), new THREE.Vector3(-1.9, 1.0, 0), new THREE.Vector3(-1.7, 0.7, 0)]);
    inlet.add(new THREE.Mesh(new THREE.TubeGeometry(pipeCurve, 24, 0.14, 12), metal(0xd62828)));
    named('steam inlet', inlet, g);
    const valve = new THREE.Group();
    const body = new THREE.Mesh(new THREE.SphereGeometry(0.3, 20, 14), metal(0x457b9d));
    body.position.set(-2.1, 2.0, 0);
    valve.add(body);
    const act = new THREE.Mesh(new THREE.CylinderGeometry(0.12, 0.12, 0.4, 14), metal(0xf4a261));
    act.rotation.z = Math.PI / 2;
    act.position.set(-1.75, 2.0, 0);
    valve.add(act);
    named('control valve', valve, g);

    const brg = new THREE.Group();
    for (const x of [-2.35, 2.25]) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(0.35, 0.7, 0.7), metal(0x9c89b8));
      b.position.set(x, 0.15, 0);
      brg.add(b);
    }
    named('bearings', brg, g);

    const coup = new THREE.Group();
    const fl = new THREE.Mesh(new THREE.CylinderGeometry(0.35, 0.35, 0.12, 24), metal(0xe9c46a));
    fl.rotation.z = Math.PI / 2;
    fl.position.set(2.6, 0.4, 0);
    coup.add(fl);
    const gen = new THREE.Mesh(new THREE.CylinderGeometry(0.8, 0.8, 1.0, 32), mat(0x3d5a80));
    gen.rotation.z = Math.PI / 2;
    gen.position.set(3.2, 0.4, 0);
    coup.add(gen);
    named('generator coupling', coup, g);

    const deck = new THREE.Mesh(new THREE.BoxGeometry(6.6, 0.15, 3.0), mat(0x6c757d));
    deck.position.set(0.45, -0.45, 0);
    g.add(deck);
    return g;
  };
})();
