// The "scooter" model pack: a step-through motor scooter of the kind common on Indian roads
// (about 1.8 m long, 1.15 m high; one unit is a metre), front towards +Z. The rider sits on the
// seat over the enclosed engine with feet on the flat floorboard behind the front apron; the
// engine and rear wheel swing together on one side.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.scooter = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.35);
    const rod = kit.rodOf(12);
    // A side profile (z, y) pushed out across the width, with rounded edges.
    const side = (pts, width, m, bevel = 0.03) => new THREE.Mesh(kit.sideGeometry(pts, width, bevel, 3), m);
    const WR = 0.26, FZ = 0.64, RZ = -0.6;
    const paint = metal(0x2a9d8f, 0.3);

    const wheel = (z) => {
      const w = new THREE.Group();
      w.add(new THREE.Mesh(new THREE.TorusGeometry(WR - 0.06, 0.06, 12, 32).rotateY(Math.PI / 2), mat(0x565a63)));
      w.add(new THREE.Mesh(new THREE.CylinderGeometry(WR - 0.08, WR - 0.08, 0.08, 24).rotateZ(Math.PI / 2), metal(0xc9ccd1)));
      w.position.set(0, WR, z);
      return w;
    };
    named('front wheel', wheel(FZ));
    named('rear wheel', wheel(RZ));

    const apron = new THREE.Group();
    apron.add(side([[0.3, 0.27], [0.42, 0.3], [0.57, 0.42], [0.67, 0.6], [0.69, 0.8], [0.63, 0.98], [0.52, 1.0], [0.47, 0.84], [0.41, 0.6], [0.3, 0.42]], 0.5, paint, 0.05));
    const fender = new THREE.Mesh(new THREE.TorusGeometry(WR + 0.05, 0.05, 8, 20, Math.PI * 0.8).rotateY(Math.PI / 2), paint);
    fender.position.set(0, WR, FZ);
    fender.rotation.x = -0.4;
    apron.add(fender);
    named('front apron', apron);

    const floor = new THREE.Mesh(new THREE.BoxGeometry(0.4, 0.1, 0.62), mat(0x7d8597));
    floor.position.set(0, 0.3, 0.05);
    named('floorboard', floor);

    named('rear body panels', side([[-0.2, 0.3], [-0.24, 0.55], [-0.32, 0.72], [-0.92, 0.78], [-1.03, 0.7], [-0.99, 0.56], [-0.82, 0.49], [-0.5, 0.45], [-0.32, 0.36]], 0.42, paint, 0.05));
    const seat = side([[-0.28, 0.74], [-0.33, 0.85], [-0.88, 0.88], [-0.95, 0.8]], 0.34, mat(0x6d4c41), 0.04);
    named('seat', seat);

    const eng = new THREE.Group();
    const case_ = new THREE.Mesh(new THREE.BoxGeometry(0.14, 0.2, 0.5), metal(0x9aa5b1, 0.45));
    case_.position.set(-0.14, 0.32, -0.4);
    eng.add(case_);
    const muffler = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 0.42, 14).rotateX(Math.PI / 2), metal(0xb0b7c0));
    muffler.position.set(0.17, 0.28, -0.6);
    eng.add(muffler);
    named('engine', eng);

    const fork = new THREE.Group();
    for (const sx of [-1, 1]) fork.add(rod(V(sx * 0.06, 0.95, 0.55), V(sx * 0.06, WR, FZ), 0.025, metal(0xadb5bd)));
    named('front suspension', fork);

    const bar = new THREE.Group();
    bar.add(rod(V(-0.34, 1.06, 0.52), V(0.34, 1.06, 0.52), 0.018, metal(0xced4da)));
    const cover = new THREE.Mesh(new THREE.BoxGeometry(0.42, 0.1, 0.2), paint);
    cover.position.set(0, 1.06, 0.55);
    bar.add(cover);
    for (const sx of [-1, 1]) {
      const grip = new THREE.Mesh(new THREE.CylinderGeometry(0.024, 0.024, 0.12, 10).rotateZ(Math.PI / 2), mat(0x5c5f66));
      grip.position.set(sx * 0.31, 1.06, 0.52);
      bar.add(grip);
    }
    named('handlebar', bar);
    const hl = new THREE.Mesh(new THREE.CylinderGeometry(0.08, 0.08, 0.05, 20).rotateX(Math.PI / 2), mat(0xfdf0d5, { emissive: 0x6b6040 }));
    hl.position.set(0, 1.04, 0.66);
    named('headlight', hl);
    const mir = new THREE.Group();
    for (const sx of [-1, 1]) {
      mir.add(rod(V(sx * 0.22, 1.08, 0.52), V(sx * 0.28, 1.28, 0.5), 0.008, metal(0xadb5bd)));
      const glassM = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 0.02, 16).rotateX(Math.PI / 2), metal(0xbfd7ea, 0.1));
      glassM.position.set(sx * 0.29, 1.31, 0.5);
      mir.add(glassM);
    }
    named('mirrors', mir);
    const tl = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.06, 0.04), mat(0xe63946, { emissive: 0x4a0a0a }));
    tl.position.set(0, 0.68, -1.01);
    named('tail light', tl);
    return g;
  };
})();
