// The "heart" model pack: a human heart in broad strokes (two ventricles, two atria, the
// aorta's arch and the pulmonary trunk, the great veins). Loaded by the engine on first
// use of bl.model('heart'); it gets three.js and the engine's material maker from there.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.heart = (THREE, mat) => {
    const g = new THREE.Group();
    const muscle = mat(0xb23a48);
    const blue = mat(0x3d5a80);
    const red = mat(0xd1495b);
    const named = (name, mesh) => { mesh.name = name; g.add(mesh); return mesh; };

    const left = named('left ventricle', new THREE.Mesh(new THREE.SphereGeometry(1, 32, 24), muscle));
    left.scale.set(0.95, 1.35, 0.9);
    left.position.set(0.35, -0.35, 0);
    const right = named('right ventricle', new THREE.Mesh(new THREE.SphereGeometry(0.85, 32, 24), mat(0xc4505e)));
    right.scale.set(0.9, 1.15, 0.8);
    right.position.set(-0.5, -0.2, 0.25);
    const la = named('left atrium', new THREE.Mesh(new THREE.SphereGeometry(0.55, 24, 18), mat(0xc96b77)));
    la.position.set(0.55, 0.95, -0.25);
    const ra = named('right atrium', new THREE.Mesh(new THREE.SphereGeometry(0.6, 24, 18), mat(0x8d6a9f)));
    ra.position.set(-0.75, 0.85, 0.05);

    // The aorta leaves the left ventricle, arches over and goes down behind.
    const arch = new THREE.CatmullRomCurve3([
      new THREE.Vector3(0.15, 0.6, 0.1), new THREE.Vector3(0.05, 1.7, 0.1),
      new THREE.Vector3(0.55, 2.25, -0.2), new THREE.Vector3(1.15, 1.8, -0.55),
      new THREE.Vector3(1.2, 0.4, -0.8),
    ]);
    named('aorta', new THREE.Mesh(new THREE.TubeGeometry(arch, 64, 0.26, 16, false), red));
    const trunk = new THREE.CatmullRomCurve3([
      new THREE.Vector3(-0.35, 0.55, 0.45), new THREE.Vector3(-0.2, 1.45, 0.4),
      new THREE.Vector3(0.35, 1.75, 0.2), new THREE.Vector3(0.95, 1.55, 0.15),
    ]);
    named('pulmonary artery', new THREE.Mesh(new THREE.TubeGeometry(trunk, 48, 0.22, 14, false), blue));
    const sup = named('vena cava', new THREE.Mesh(new THREE.CylinderGeometry(0.2, 0.2, 1.3, 16), blue));
    sup.position.set(-0.95, 1.65, -0.05);
    const inf = new THREE.Mesh(new THREE.CylinderGeometry(0.2, 0.2, 0.9, 16), blue);
    inf.position.set(-0.85, -0.9, -0.25);
    g.add(inf);
    g.rotation.z = -0.35;
    return g;
  };
})();
