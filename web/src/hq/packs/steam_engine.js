// The "steam_engine" model pack: a stationary steam engine. The fire in the firebox boils
// water in the boiler; steam goes by the steam pipe to the slide valve, which lets it into the
// cylinder on one side of the piston and then the other. The piston rod, crosshead and
// connecting rod turn the crank and its heavy flywheel; the fly-ball governor on top throttles
// the steam when the engine runs fast. The cylinder is drawn as glass to show the piston.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.steam_engine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const cylX = (r, len, m, x, y, z, seg = 24) => {
      const o = new THREE.Mesh(new THREE.CylinderGeometry(r, r, len, seg), m);
      o.rotation.z = Math.PI / 2;
      o.position.set(x, y, z);
      return o;
    };
    const bar = (a, b, w, m) => {
      const o = new THREE.Mesh(new THREE.BoxGeometry(w, a.distanceTo(b), w), m);
      o.position.copy(a).add(b).multiplyScalar(0.5);
      o.quaternion.setFromUnitVectors(V(0, 1, 0), b.clone().sub(a).normalize());
      return o;
    };
    const tube = (pts, r, m) => new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts), 32, r, 10), m);

    // Firebox of brick with a glowing door, the boiler on top of it.
    const fb = new THREE.Group();
    const brick = new THREE.Mesh(new THREE.BoxGeometry(1.8, 0.7, 1.1), mat(0xa4452c));
    brick.position.set(-1.5, -0.2, 0);
    fb.add(brick);
    const door = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.34, 0.04), mat(0xffa62b, { emissive: 0xb33c00 }));
    door.position.set(-1.5, -0.25, 0.56);
    fb.add(door);
    named('firebox', fb);
    const boiler = new THREE.Group();
    boiler.add(cylX(0.5, 1.9, metal(0x3a7d44, 0.45), -1.5, 0.6, 0, 32));
    for (const x of [-2.3, -1.5, -0.7]) {
      const band = new THREE.Mesh(new THREE.TorusGeometry(0.51, 0.025, 6, 32), metal(0xd4a373));
      band.rotation.y = Math.PI / 2;
      band.position.set(x, 0.6, 0);
      boiler.add(band);
    }
    const dome = new THREE.Mesh(new THREE.SphereGeometry(0.2, 20, 12, 0, Math.PI * 2, 0, Math.PI / 2), metal(0xd4a373));
    dome.position.set(-1.1, 1.05, 0);
    boiler.add(dome);
    named('boiler', boiler);
    const chim = new THREE.Mesh(new THREE.CylinderGeometry(0.14, 0.18, 1.5, 20), metal(0x6c757d));
    chim.position.set(-2.2, 1.6, 0);
    named('chimney', chim);

    named('steam pipe', tube([V(-1.1, 1.2, 0), V(-0.8, 1.45, 0), V(0.1, 1.45, 0), V(0.35, 1.2, 0), V(0.4, 0.78, 0)], 0.06, metal(0xb08968)));

    // Cylinder on its bed, valve chest on top; the piston caught halfway along.
    const CY = 0.35;
    const valve = new THREE.Group();
    const chest = new THREE.Mesh(new THREE.BoxGeometry(0.9, 0.3, 0.45), metal(0xc77dff, 0.45));
    chest.position.set(0.4, CY + 0.45, 0);
    valve.add(chest);
    valve.add(cylX(0.025, 1.3, metal(0xced4da), 1.1, CY + 0.45, 0, 8));
    named('slide valve', valve);
    const glass = new THREE.MeshStandardMaterial({ color: 0x9fc5e8, transparent: true, opacity: 0.3, roughness: 0.3, side: THREE.DoubleSide, depthWrite: false });
    const cyl = new THREE.Group();
    cyl.add(cylX(0.3, 1.1, glass, 0.4, CY, 0, 28));
    for (const x of [-0.15, 0.95]) cyl.add(cylX(0.34, 0.06, metal(0x8d99ae), x, CY, 0, 28));
    named('cylinder', cyl);

    const crankC = V(2.3, CY, 0.0), THROW = 0.32, a = 2.2;
    const pinP = V(crankC.x + THROW * Math.cos(a), CY + THROW * Math.sin(a), 0.3);
    const ROD = 1.0;
    const headX = pinP.x - Math.sqrt(ROD * ROD - (pinP.y - CY) ** 2);
    const pistonX = headX - 1.05;
    const pis = new THREE.Group();
    pis.add(cylX(0.28, 0.14, metal(0xe9c46a), pistonX, CY, 0, 24));
    pis.add(cylX(0.04, headX - pistonX, metal(0xced4da), (pistonX + headX) / 2, CY, 0, 10));
    const head = new THREE.Mesh(new THREE.BoxGeometry(0.22, 0.18, 0.22), metal(0xe9c46a));
    head.position.set(headX, CY, 0);
    pis.add(head);
    named('piston', pis);
    const guides = new THREE.Group();
    for (const dy of [-0.14, 0.14]) guides.add(cylX(0.025, 1.0, metal(0xadb5bd), headX, CY + dy, 0, 8));
    cyl.add(guides);

    const rod = new THREE.Group();
    rod.add(bar(V(headX, CY, 0.15), V(pinP.x, pinP.y, 0.3), 0.07, metal(0x4cc9f0)));
    const link = bar(V(headX, CY, 0), V(headX, CY, 0.17), 0.05, metal(0x4cc9f0));
    rod.add(link);
    named('connecting rod', rod);

    const crank = new THREE.Group();
    const cm = metal(0xf4a261);
    crank.add(bar(V(crankC.x, crankC.y, 0.22), V(pinP.x, pinP.y, 0.22), 0.12, cm));
    const pinM = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, 0.2, 10), cm);
    pinM.rotation.x = Math.PI / 2;
    pinM.position.copy(pinP);
    crank.add(pinM);
    const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, 1.1, 14), cm);
    shaft.rotation.x = Math.PI / 2;
    shaft.position.set(crankC.x, CY, -0.25);
    crank.add(shaft);
    named('crank', crank);

    // Flywheel: rim, hub and six spokes, behind the crank.
    const fly = new THREE.Group();
    const fm = metal(0xd62828, 0.5);
    const rim = new THREE.Mesh(new THREE.TorusGeometry(0.95, 0.08, 10, 48), fm);
    rim.position.set(crankC.x, CY, -0.6);
    fly.add(rim);
    for (let i = 0; i < 6; i++) {
      const t = (i / 6) * Math.PI * 2;
      fly.add(bar(V(crankC.x, CY, -0.6), V(crankC.x + 0.92 * Math.cos(t), CY + 0.92 * Math.sin(t), -0.6), 0.07, fm));
    }
    named('flywheel', fly);

    // Fly-ball governor on a spindle above the valve chest.
    const gov = new THREE.Group();
    const gm = metal(0xe9c46a);
    const GX = 0.9, GY = CY + 0.6;
    gov.add(bar(V(GX, GY, 0), V(GX, GY + 0.8, 0), 0.04, gm));
    for (const s of [-1, 1]) {
      const ball = new THREE.Mesh(new THREE.SphereGeometry(0.09, 14, 10), gm);
      ball.position.set(GX + s * 0.28, GY + 0.5, 0);
      gov.add(ball);
      gov.add(bar(V(GX, GY + 0.8, 0), ball.position.clone(), 0.025, gm));
      gov.add(bar(V(GX, GY + 0.35, 0), ball.position.clone(), 0.025, gm));
    }
    named('governor', gov);

    const bed = new THREE.Mesh(new THREE.BoxGeometry(2.5, 0.2, 1.0), mat(0x7f8c8d));
    bed.position.set(0.65, -0.45, 0);
    g.add(bed);
    const ped = new THREE.Mesh(new THREE.BoxGeometry(0.3, CY + 0.4, 0.3), mat(0x7f8c8d));
    ped.position.set(crankC.x, (CY - 0.35) / 2 - 0.1, -0.25);
    g.add(ped);
    const ped2 = ped.clone();
    ped2.position.z = -1.05;
    g.add(ped2);
    shaft.scale.y = 1.6;
    shaft.position.z = -0.5;
    const cylFoot = new THREE.Mesh(new THREE.BoxGeometry(1.0, 0.45, 0.5), mat(0x7f8c8d));
    cylFoot.position.set(0.4, -0.15, 0);
    g.add(cylFoot);
    return g;
  };
})();
