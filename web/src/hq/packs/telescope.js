// The "telescope" model pack: a refracting telescope on an equatorial mount and tripod. Light
// enters through the objective lens behind the dew shield, is brought to a focus down the main
// tube, turned by the star diagonal and looked at through the eyepiece; the small finder scope
// on top helps aim it. The mount's polar axis points at the celestial pole, so turning it
// alone follows a star, and the counterweight balances the tube.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.telescope = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.4);
    const UP = V(0, 1, 0);
    const cyl = (r0, r1, a, b, m, seg = 24) => {
      const o = new THREE.Mesh(new THREE.CylinderGeometry(r1, r0, a.distanceTo(b), seg), m);
      o.position.copy(a).add(b).multiplyScalar(0.5);
      o.quaternion.setFromUnitVectors(UP, b.clone().sub(a).normalize());
      return o;
    };
    const LAT = 0.55;
    const HEAD = V(0, 1.55, 0);
    const P = V(0, Math.sin(LAT), -Math.cos(LAT)); // polar axis
    const D = V(0, Math.cos(LAT), Math.sin(LAT)); // declination axis, square to it
    const A = 0.75; // how far the tube is raised towards the pole
    const T = V(1, 0, 0).multiplyScalar(Math.cos(A)).addScaledVector(P, Math.sin(A)).normalize();
    const SAD = HEAD.clone().addScaledVector(D, 0.38); // where the tube rides
    const at = (s, up = 0) => SAD.clone().addScaledVector(T, s).addScaledVector(D, up);

    const tubeM = metal(0xf2f4f6 - 0x1a1a1a, 0.35);
    named('main tube', cyl(0.1, 0.1, at(-0.85), at(0.85), tubeM));
    named('dew shield', cyl(0.125, 0.125, at(0.85), at(1.2), metal(0x3d5a80, 0.45)));
    const lens = new THREE.Mesh(new THREE.SphereGeometry(0.11, 24, 8, 0, Math.PI * 2, 0, 0.5),
      new THREE.MeshStandardMaterial({ color: 0x9be7ff, transparent: true, opacity: 0.6, roughness: 0.05 }));
    lens.position.copy(at(0.84));
    lens.quaternion.setFromUnitVectors(UP, T);
    named('objective lens', lens);
    const foc = new THREE.Group();
    foc.add(cyl(0.06, 0.06, at(-0.85), at(-1.05), metal(0xadb5bd)));
    const knob = cyl(0.025, 0.025, at(-0.95, -0.1), at(-0.95, 0.1), metal(0xe9c46a), 12);
    foc.add(knob);
    named('focuser', foc);
    const diag = new THREE.Mesh(new THREE.BoxGeometry(0.09, 0.09, 0.09), metal(0x8d99ae));
    diag.position.copy(at(-1.1));
    diag.quaternion.setFromUnitVectors(UP, T);
    named('star diagonal', diag);
    const ep = cyl(0.035, 0.035, at(-1.1, 0.04), at(-1.1, 0.22), metal(0x577590), 16);
    named('eyepiece', ep);
    const fin = new THREE.Group();
    fin.add(cyl(0.03, 0.03, at(0.05, 0.18), at(0.45, 0.18), metal(0xe63946), 14));
    for (const s of [0.12, 0.38]) fin.add(cyl(0.008, 0.008, at(s, 0.1), at(s, 0.17), metal(0xadb5bd), 6));
    named('finder scope', fin);

    const mount = new THREE.Group();
    const mm = metal(0xced4da, 0.4);
    mount.add(cyl(0.09, 0.09, HEAD.clone().addScaledVector(P, -0.2), HEAD.clone().addScaledVector(P, 0.2), mm));
    mount.add(cyl(0.06, 0.06, HEAD, HEAD.clone().addScaledVector(D, 0.3), mm));
    const saddle = new THREE.Mesh(new THREE.BoxGeometry(0.06, 0.06, 0.4), mm);
    saddle.position.copy(SAD).addScaledVector(D, -0.07);
    saddle.quaternion.setFromUnitVectors(V(0, 0, 1), T);
    mount.add(saddle);
    for (const s of [-0.3, 0.3]) {
      const ring = new THREE.Mesh(new THREE.TorusGeometry(0.11, 0.015, 8, 24), mm);
      ring.position.copy(at(s));
      ring.quaternion.setFromUnitVectors(V(0, 0, 1), T);
      mount.add(ring);
    }
    const base = new THREE.Mesh(new THREE.CylinderGeometry(0.12, 0.14, 0.12, 20), mm);
    base.position.set(0, 1.42, 0);
    mount.add(base);
    mount.add(cyl(0.05, 0.05, V(0, 1.45, 0), HEAD.clone().addScaledVector(P, -0.15), mm));
    named('equatorial mount', mount);

    const cw = new THREE.Group();
    cw.add(cyl(0.02, 0.02, HEAD, HEAD.clone().addScaledVector(D, -0.75), metal(0xadb5bd), 10));
    const wt = new THREE.Mesh(new THREE.CylinderGeometry(0.1, 0.1, 0.12, 20), metal(0x6c7a89));
    wt.position.copy(HEAD).addScaledVector(D, -0.6);
    wt.quaternion.setFromUnitVectors(UP, D);
    cw.add(wt);
    named('counterweight', cw);

    const tri = new THREE.Group();
    const lm = mat(0x9c6644);
    for (let i = 0; i < 3; i++) {
      const a = (i / 3) * Math.PI * 2 + Math.PI / 6;
      tri.add(cyl(0.03, 0.025, V(0.08 * Math.sin(a), 1.38, 0.08 * Math.cos(a)), V(0.7 * Math.sin(a), 0, 0.7 * Math.cos(a)), lm, 10));
      tri.add(cyl(0.008, 0.008, V(0.35 * Math.sin(a), 0.7, 0.35 * Math.cos(a)), V(0, 0.75, 0), metal(0xadb5bd), 6));
    }
    const tray = new THREE.Mesh(new THREE.CylinderGeometry(0.18, 0.18, 0.02, 3), metal(0xadb5bd));
    tray.position.y = 0.75;
    tri.add(tray);
    named('tripod', tri);
    return g;
  };
})();
