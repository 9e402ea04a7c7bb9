// The "jet_engine" model pack: a turbofan cut open along its shaft. Air goes left to right:
// the fan, the low- and high-pressure compressors, the ring of combustion chambers, the
// high- and low-pressure turbines that drive them through the shaft, and the exhaust nozzle.
// The casing is drawn as its back half only, so every stage is seen on the shaft.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.jet_engine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const core = new THREE.Group(); // built along +Y, turned so the air flows along +X
    core.rotation.z = -Math.PI / 2;
    g.add(core);
    const { v2 } = kit;
    const named = kit.namer(core);
    const metal = kit.metalOf(0.45, 0.4);
    const m4 = new THREE.Matrix4();

    // One row of blades on its disc: n blades from radius rIn to rOut, chord along the
    // shaft, turned by `stagger` so the row reads as an aerofoil cascade.
    const stage = (n, rIn, rOut, chord, y, stagger, m) => kit.bladeRow(new THREE.Group(), n, rIn, rOut, chord, y, stagger, m, 0.025, 1.1, 24);
    const stages = (name, list, m) => {
      const grp = new THREE.Group();
      for (const s of list) grp.add(stage(s[0], s[1], s[2], s[3], s[4], s[5], m));
      return named(name, grp);
    };

    // Fan with its spinner in front.
    const fan = stages('fan', [[22, 0.3, 1.18, 0.5, -1.7, 0.9]], metal(0xa9bfd6, 0.35));
    const spinner = new THREE.Mesh(new THREE.LatheGeometry(v2([[0, -2.25], [0.12, -2.15], [0.24, -1.98], [0.31, -1.8], [0.31, -1.7]]), 24), metal(0xd8dde4));
    fan.add(spinner);

    const lpc = [];
    for (let i = 0; i < 3; i++) lpc.push([26, 0.34, 0.66 - i * 0.03, 0.1, -1.38 + i * 0.16, 0.6]);
    stages('low-pressure compressor', lpc, metal(0x5fb49c));
    const hpc = [];
    for (let i = 0; i < 7; i++) hpc.push([32, 0.3, 0.5 - i * 0.022, 0.08, -0.86 + i * 0.12, 0.55]);
    stages('high-pressure compressor', hpc, metal(0x5b8fd6));

    // Annular combustor: a hollow ring with the fuel nozzles at its front.
    const comb = new THREE.Group();
    const ring = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.3, 0.05], [0.4, 0.0], [0.48, 0.08], [0.5, 0.35], [0.46, 0.6], [0.34, 0.62], [0.3, 0.5], [0.3, 0.05]]), 32),
      mat(0xf08a24, { emissive: 0x5a2400 }));
    comb.add(ring);
    const flame = new THREE.Mesh(new THREE.TorusGeometry(0.4, 0.05, 8, 32), mat(0xffc857, { emissive: 0xb85c00 }));
    flame.rotation.x = Math.PI / 2;
    flame.position.y = 0.35;
    comb.add(flame);
    const nozzle = new THREE.CylinderGeometry(0.018, 0.018, 0.16, 6);
    const inj = new THREE.InstancedMesh(nozzle, metal(0xc9ccd1), 16);
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2;
      inj.setMatrixAt(i, m4.makeTranslation(Math.sin(a) * 0.4, -0.02, Math.cos(a) * 0.4));
    }
    comb.add(inj);
    named('combustion chamber', comb);

    stages('high-pressure turbine', [[36, 0.3, 0.47, 0.09, 0.75, -0.6], [36, 0.3, 0.5, 0.09, 0.9, -0.6]], metal(0xd1495b));
    const lpt = [];
    for (let i = 0; i < 4; i++) lpt.push([40, 0.3, 0.56 + i * 0.04, 0.1, 1.1 + i * 0.16, -0.55]);
    stages('low-pressure turbine', lpt, metal(0xe9a23b));

    named('shaft', new THREE.Mesh(new THREE.CylinderGeometry(0.09, 0.09, 4.0, 16), metal(0xf2d16b)))
      .position.y = -0.1;

    // Exhaust: the tail cone and the core nozzle around it.
    const ex = new THREE.Group();
    ex.add(new THREE.Mesh(new THREE.LatheGeometry(v2([[0.3, 1.7], [0.28, 2.0], [0.16, 2.35], [0, 2.55]]), 24), metal(0xb08968)));
    ex.add(new THREE.Mesh(new THREE.LatheGeometry(v2([[0.76, 1.65], [0.72, 2.0], [0.6, 2.4], [0.62, 2.4], [0.74, 2.0], [0.78, 1.65]]), 32, Math.PI / 2, Math.PI),
      metal(0x9a8c98)));
    named('exhaust nozzle', ex);

    // Casing: back halves of the nacelle (around the fan and the bypass duct) and of the
    // core cowl, seen through.
    const cas = new THREE.Group();
    const glass = (c, o) => new THREE.MeshStandardMaterial({ color: c, transparent: true, opacity: o, roughness: 0.4, side: THREE.DoubleSide, depthWrite: false });
    cas.add(new THREE.Mesh(new THREE.LatheGeometry(v2([[1.3, -2.1], [1.36, -1.9], [1.34, -1.0], [1.22, 0.4], [1.14, 0.6]]), 48, Math.PI / 2, Math.PI), glass(0xc7d3e0, 0.35)));
    cas.add(new THREE.Mesh(new THREE.LatheGeometry(v2([[0.7, -1.5], [0.74, -1.0], [0.62, -0.2], [0.62, 0.6], [0.7, 1.1], [0.78, 1.65]]), 40, Math.PI / 2, Math.PI), glass(0xb5c0cc, 0.45)));
    named('nacelle', cas);
    return g;
  };
})();
