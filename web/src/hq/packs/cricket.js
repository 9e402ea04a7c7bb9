// The "cricket" model pack: the kit of the game at one end of the pitch. Three stumps with two
// bails on top make the wicket; the bowling and popping creases are marked on the pitch in front
// of it; a willow bat with its rubber-gripped handle stands by, and the red leather ball with
// its raised seam lies on the pitch.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.cricket = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const wood = mat(0xe8cf9a), white = mat(0xf2efe6);
    part('pitch', box(3.0, 0.04, 3.0, mat(0xc9b27a), 0, -0.02, 0.0), box(3.3, 0.02, 3.3, mat(0x5f9a48), 0, -0.05, 0.0));
    part('creases', box(2.64, 0.005, 0.05, white, 0, 0.003, -1.2), box(3.0, 0.005, 0.05, white, 0, 0.003, 1.24),
      box(0.05, 0.005, 2.6, white, 1.32, 0.003, 0.2), box(0.05, 0.005, 2.6, white, -1.32, 0.003, 0.2));
    part('stumps', many(new THREE.CylinderGeometry(0.036, 0.036, 1.42, 12), wood, 3, (i, o) => o.position.set(-0.2 + i * 0.2, 0.71, -1.2)),
      many(new THREE.ConeGeometry(0.036, 0.12, 12), wood, 3, (i, o) => { o.position.set(-0.2 + i * 0.2, -0.06, -1.2); o.rotation.x = Math.PI; }));
    part('bails', many(new THREE.CylinderGeometry(0.018, 0.018, 0.22, 8), mat(0xd9b46a), 2, (i, o) => { o.position.set(-0.1 + i * 0.2, 1.44, -1.2); o.rotation.z = Math.PI / 2; }));
    // Bat: a flat willow blade with a ridge down its back, a splice and a gripped handle.
    const bat = new THREE.Group();
    const bs = new THREE.Shape();
    bs.moveTo(-0.108, 0); bs.lineTo(0.108, 0); bs.lineTo(0.108, 1.2); bs.quadraticCurveTo(0.1, 1.32, 0.04, 1.34); bs.lineTo(-0.04, 1.34); bs.quadraticCurveTo(-0.1, 1.32, -0.108, 1.2);
    const bg = new THREE.ExtrudeGeometry(bs, { depth: 0.05, bevelEnabled: true, bevelThickness: 0.02, bevelSize: 0.01, bevelSegments: 2 });
    bat.add(mesh(bg, wood, 0, 0, -0.025), box(0.08, 0.9, 0.06, wood, 0, 0.45, -0.05));
    // The bat leans back against the stumps, its toe on the pitch in front of them.
    const lean = V(-0.32, 1.3, -0.18).normalize(), toe = V(0.62, 0.0, -0.98);
    const q = new THREE.Quaternion().setFromUnitVectors(V(0, 1, 0), lean).multiply(new THREE.Quaternion().setFromAxisAngle(V(0, 1, 0), -0.5));
    bat.position.copy(toe); bat.quaternion.copy(q);
    part('bat', bat);
    const hd = new THREE.Group();
    hd.add(cyl(0.03, 0.03, 0.56, mat(0xd9483b), 0, 1.62, 0), cyl(0.035, 0.03, 0.05, mat(0xd9483b), 0, 1.92, 0));
    hd.position.copy(toe); hd.quaternion.copy(q);
    part('handle', hd);
    part('ball', sph(0.072, mat(0xb8202a), 0.2, 0.072, -0.45));
    part('seam', mesh(new THREE.TorusGeometry(0.072, 0.008, 6, 32), mat(0xf0e6cc), 0.2, 0.072, -0.45, 0.3, 0.6, 0));
    return g;
  };
})();
