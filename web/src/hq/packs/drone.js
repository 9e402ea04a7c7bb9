// The "drone" model pack: a camera quadcopter, front towards +Z. Four arms in an X carry the
// motors and propellers (neighbours turn opposite ways, so the craft does not spin); the
// battery sits on top of the body, the camera hangs in its gimbal under the front, and the
// lights at the arm ends show which way is front (green) and back (red).
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.drone = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.35, 0.35);
    const ARM = 1.0, Y = 0.55;
    const dirs = [[1, 1], [-1, 1], [-1, -1], [1, -1]].map(([x, z]) => V(x, 0, z).normalize());

    const body = new THREE.Mesh(new THREE.CapsuleGeometry(0.26, 0.35, 6, 16).rotateX(Math.PI / 2), mat(0xb8c2cc));
    body.scale.set(1, 0.45, 1);
    body.position.y = Y;
    named('body', body);

    const arms = new THREE.Group();
    for (const d of dirs) {
      const a = new THREE.Mesh(new THREE.BoxGeometry(0.08, 0.05, ARM), mat(0x6c7a89));
      a.position.copy(d).multiplyScalar(ARM / 2 + 0.1).setY(Y + 0.02);
      a.lookAt(d.clone().multiplyScalar(5).setY(Y + 0.02));
      arms.add(a);
    }
    named('arms', arms);

    const motors = new THREE.Group(), props = new THREE.Group(), lights = new THREE.Group();
    dirs.forEach((d, i) => {
      const p = d.clone().multiplyScalar(ARM + 0.1);
      const m = new THREE.Mesh(new THREE.CylinderGeometry(0.08, 0.08, 0.12, 20), metal(0x8d99ae));
      m.position.set(p.x, Y + 0.1, p.z);
      motors.add(m);
      const bell = new THREE.Mesh(new THREE.CylinderGeometry(0.085, 0.085, 0.04, 20), metal(0xe9c46a));
      bell.position.set(p.x, Y + 0.17, p.z);
      motors.add(bell);
      const prop = new THREE.Group();
      for (const s of [0, Math.PI]) {
        const b = new THREE.Mesh(new THREE.BoxGeometry(0.36, 0.012, 0.07), mat(0xf4a261));
        b.geometry.translate(0.19, 0, 0);
        b.rotation.y = s;
        b.rotation.x = i % 2 ? 0.2 : -0.2;
        prop.add(b);
      }
      prop.rotation.y = i * 0.9;
      prop.position.set(p.x, Y + 0.2, p.z);
      props.add(prop);
      const led = new THREE.Mesh(new THREE.SphereGeometry(0.035, 10, 8), mat(d.z > 0 ? 0x52b788 : 0xe63946, { emissive: d.z > 0 ? 0x1b4d33 : 0x5a0b12 }));
      led.position.set(p.x, Y - 0.01, p.z);
      lights.add(led);
    });
    named('motors', motors);
    named('propellers', props);

    const bat = new THREE.Mesh(new THREE.BoxGeometry(0.28, 0.1, 0.5), mat(0x577590));
    bat.position.set(0, Y + 0.14, -0.05);
    named('battery', bat);

    const gim = new THREE.Group();
    const yoke = new THREE.Mesh(new THREE.BoxGeometry(0.2, 0.12, 0.04), metal(0x9aa5b1));
    yoke.position.set(0, Y - 0.17, 0.42);
    gim.add(yoke);
    const cam = new THREE.Mesh(new THREE.BoxGeometry(0.14, 0.11, 0.12), metal(0x6c7a89));
    cam.position.set(0, Y - 0.27, 0.44);
    gim.add(cam);
    const lens = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, 0.04, 16).rotateX(Math.PI / 2), mat(0x4cc9f0));
    lens.position.set(0, Y - 0.27, 0.52);
    gim.add(lens);
    named('camera gimbal', gim);

    const legs = new THREE.Group();
    for (const sx of [-1, 1]) {
      const c = new THREE.CatmullRomCurve3([V(sx * 0.15, Y - 0.08, 0.2), V(sx * 0.3, 0.15, 0.22), V(sx * 0.32, 0.02, 0.25), V(sx * 0.32, 0.02, -0.25), V(sx * 0.3, 0.15, -0.22), V(sx * 0.15, Y - 0.08, -0.2)]);
      legs.add(new THREE.Mesh(new THREE.TubeGeometry(c, 30, 0.02, 8), mat(0x9aa5b1)));
    }
    named('landing gear', legs);
    named('status lights', lights);
    return g;
  };
})();
