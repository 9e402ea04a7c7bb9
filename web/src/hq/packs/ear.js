// The "ear" model pack: the human ear in a section seen from the front: the outer ear's
// pinna and canal, the eardrum and the three ossicles, and the inner ear with its nerve.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.ear = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    // Pinna: an ear-shaped plate with the rolled rim (helix), the antihelix and the bowl.
    const outline = [[0, 1.0], [0.42, 0.88], [0.62, 0.45], [0.6, 0.0], [0.42, -0.42], [0.25, -0.75], [0.12, -1.0],
      [-0.08, -0.98], [-0.18, -0.72], [-0.15, -0.38], [-0.24, -0.15], [-0.2, 0.1], [-0.3, 0.45], [-0.22, 0.82]];
    const shape = new THREE.Shape();
    const sp = new THREE.SplineCurve(outline.concat([outline[0]]).map((q) => new THREE.Vector2(q[0], q[1])));
    shape.setFromPoints(sp.getPoints(60));
    const pin = new THREE.Group();
    part('pinna', pin);
    const skin = mat(0xe8b598);
    pin.add(M(new THREE.ExtrudeGeometry(shape, { depth: 0.08, bevelEnabled: true, bevelThickness: 0.04, bevelSize: 0.04, bevelSegments: 2, curveSegments: 4 }), skin));
    const rim = [];
    for (let i = 0; i <= 30; i++) { const q = sp.getPoint(0.93 - i * 0.022 - 0.0); rim.push([q.x * 0.93, q.y * 0.93, 0.14]); }
    pin.add(M(tube(rim, (t) => 0.075 * (1 - 0.5 * t * t), 60, 8), mat(0xe0a487)));
    const anti = [[0.05, 0.7, 0.13], [0.3, 0.45, 0.14], [0.35, 0.05, 0.14], [0.15, -0.3, 0.13], [-0.02, -0.4, 0.12]];
    pin.add(M(tube(anti, 0.05, 24, 6), mat(0xe0a487)));
    pin.add(at(M(new THREE.SphereGeometry(0.22, 20, 12).scale(1, 1.1, 0.3), mat(0xc98a6e)), 0.08, -0.12, 0.1));
    pin.position.set(-1.7, 0, 0);
    pin.rotation.y = -0.45;
    // The ear canal runs in to the eardrum with a gentle S.
    part('ear canal', M(tube([[-1.65, -0.1, 0.05], [-1.2, 0.05, 0], [-0.6, -0.05, 0], [-0.06, 0, 0]], 0.15, 40, 14), mat(0xd98b6e)));
    const drum = part('eardrum', M(new THREE.ConeGeometry(0.22, 0.06, 28), two(mat(0xc9dde6))));
    drum.rotation.z = Math.PI / 2 + 0.3;
    // The three ossicles pass the sound from the eardrum to the oval window.
    const mall = new THREE.Group();
    part('malleus', mall);
    mall.add(M(tube([[0.03, -0.08, 0], [0.08, 0.15, 0], [0.13, 0.38, 0]], (t) => 0.03 + 0.02 * t, 12, 8), mat(0xf0e2b6)));
    mall.add(at(M(new THREE.SphereGeometry(0.09, 16, 12), mat(0xf0e2b6)), 0.15, 0.46, 0));
    const inc = new THREE.Group();
    part('incus', inc);
    inc.add(at(M(new THREE.SphereGeometry(0.09, 16, 12).scale(1.1, 0.9, 0.9), mat(0xe6c27a)), 0.29, 0.46, 0));
    inc.add(M(tube([[0.3, 0.42, 0], [0.36, 0.25, 0], [0.38, 0.1, 0]], 0.03, 12, 8), mat(0xe6c27a)));
    const stap = new THREE.Group();
    part('stapes', stap);
    const sm = mat(0xd88a3f);
    for (const s of [-1, 1]) stap.add(M(tube([[0.4, 0.08, 0], [0.52, 0.08, s * 0.07], [0.63, 0.08, s * 0.06]], 0.017, 12, 6), sm));
    const foot = at(M(new THREE.CylinderGeometry(0.09, 0.09, 0.025, 16), sm), 0.64, 0.08, 0);
    foot.rotation.z = Math.PI / 2;
    stap.add(foot);
    // Inner ear: the vestibule between the three semicircular canals and the coiled cochlea.
    part('vestibule', at(M(ball(3, (v) => v.multiply(V(0.22, 0.17, 0.17))), mat(0x9b8fd6)), 0.82, 0.12, 0));
    const canals = new THREE.Group();
    part('semicircular canals', canals);
    const cm = mat(0x7c6fe0);
    [[0, 0, 0, 0.95, 0.5, -0.05], [Math.PI / 2, 0, 0, 1.0, 0.38, 0.18], [0, Math.PI / 2, 0, 1.15, 0.42, -0.1]].forEach((r) => {
      const t = at(M(new THREE.TorusGeometry(0.27, 0.04, 8, 40, Math.PI * 1.6), cm), r[3], r[4], r[5]);
      t.rotation.set(r[0], r[1], r[2] - 0.9);
      canals.add(t);
    });
    const coil = [];
    for (let i = 0; i <= 80; i++) {
      const t = i / 80, a = -Math.PI / 2 + t * Math.PI * 2 * 2.7, r = 0.36 * (1 - 0.75 * t);
      coil.push([0.95 + Math.cos(a) * r, -0.42 + Math.sin(a) * r, 0.05 + t * 0.35]);
    }
    coil.unshift([0.85, -0.02, 0]);
    part('cochlea', M(tube(coil, (t) => 0.1 * (1 - 0.6 * t), 160, 10), mat(0xe57fa2)));
    const nerve = new THREE.Group();
    part('auditory nerve', nerve);
    const nm = mat(0xf4d03f);
    nerve.add(M(tube([[0.98, -0.38, 0.2], [1.35, -0.1, 0.05], [1.8, 0.05, 0], [2.3, 0.15, 0]], (t) => 0.06 + 0.05 * t, 30, 10), nm));
    nerve.add(M(tube([[0.95, 0.15, 0], [1.25, 0.02, 0.02], [1.5, -0.02, 0.03]], 0.045, 16, 8), nm));
    part('Eustachian tube', M(tube([[0.15, -0.22, 0], [0.4, -0.55, 0.15], [0.7, -0.95, 0.3], [0.95, -1.35, 0.45]], (t) => 0.05 + 0.07 * t, 30, 12), mat(0x82c99a)));
    return g;
  };
})();
