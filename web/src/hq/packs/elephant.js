// The "elephant" model pack: an African elephant facing right: the large body on four
// pillar legs, the head with its big fan-shaped ears, the long trunk hanging to the
// ground, the tusks, and the thin tail with its tuft.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.elephant = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const grey = (c) => mat(c);
    part('body', at(M(ball(14, (v) => {
      v.multiply(V(1.35, 0.88, 0.8));
      if (v.y > 0.4) v.y += 0.08 * Math.exp(-Math.pow(v.x - 0.6, 2) * 4);
    }), grey(0x8f9299)), 0, 2.1, 0));
    part('head', at(M(ball(10, (v) => { v.multiply(V(0.62, 0.68, 0.55)); if (v.y > 0.3) v.y += 0.08; }), grey(0x9a9da4)), 1.5, 2.45, 0));
    const earShape = new THREE.Shape();
    const ep = [[0, 0.45], [-0.45, 0.6], [-0.9, 0.35], [-1.05, -0.2], [-0.8, -0.75], [-0.35, -0.95], [-0.1, -0.5], [0, -0.1]];
    earShape.setFromPoints(new THREE.SplineCurve(ep.concat([ep[0]]).map((q) => new THREE.Vector2(q[0], q[1]))).getPoints(50));
    const ears = part('ears', new THREE.Group());
    for (const s of [-1, 1]) {
      const e = M(new THREE.ExtrudeGeometry(earShape, { depth: 0.05, bevelEnabled: true, bevelThickness: 0.02, bevelSize: 0.02, bevelSegments: 1 }), grey(0x9e9396));
      e.rotation.y = s * 0.4 + (s < 0 ? Math.PI : 0);
      e.scale.x = s < 0 ? -1 : 1;
      ears.add(at(e, 1.38, 2.55, s * 0.4));
    }
    // The trunk hangs from between the eyes, tapering, its tip turned forward.
    part('trunk', M(tube([[1.95, 2.45, 0], [2.2, 2.0, 0], [2.3, 1.4, 0], [2.25, 0.8, 0], [2.3, 0.35, 0], [2.5, 0.2, 0]], (t) => 0.2 - 0.13 * t, 60, 14), grey(0x8a8d94)));
    const tusks = part('tusks', new THREE.Group());
    for (const s of [-1, 1]) tusks.add(M(tube([[1.85, 2.05, s * 0.22], [2.15, 1.7, s * 0.3], [2.5, 1.6, s * 0.34], [2.75, 1.78, s * 0.3]], (t) => 0.075 * (1 - 0.85 * t), 24, 10), mat(0xf0e6c8)));
    const eyes = part('eyes', new THREE.Group());
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.05, 10, 8), mat(0x4a3322)), 1.85, 2.6, s * 0.38));
    const legs = part('legs', new THREE.Group()), nails = [];
    for (const [x, z] of [[0.85, 0.36], [0.85, -0.36], [-0.85, 0.36], [-0.85, -0.36]]) {
      legs.add(M(tube([[x, 1.75, z], [x + (x > 0 ? 0.03 : -0.05), 1.0, z], [x, 0.12, z]], (t) => 0.36 - 0.09 * t, 16, 16), grey(0x868990)));
      legs.add(at(M(new THREE.SphereGeometry(0.36, 16, 10), grey(0x868990)), x, 1.75, z));
      legs.add(at(M(new THREE.CylinderGeometry(0.3, 0.33, 0.14, 18), grey(0x868990)), x, 0.07, z));
      for (let k = -1; k <= 1; k++) nails.push([x + 0.26 * Math.cos(k * 0.5), 0.06, z + 0.26 * Math.sin(k * 0.5), [0, 0, 0], 1]);
    }
    part('toenails', many(new THREE.SphereGeometry(0.07, 10, 6).scale(0.6, 0.7, 1), mat(0xd8cfb8), nails));
    const tail = part('tail', new THREE.Group());
    tail.add(M(tube([[-1.3, 2.3, 0], [-1.45, 1.9, 0], [-1.5, 1.35, 0]], 0.035, 16, 6), grey(0x7d8088)));
    tail.add(at(M(new THREE.ConeGeometry(0.06, 0.22, 8), mat(0x5f5550)), -1.5, 1.25, 0));
    g.position.y = -1.4;
    return g;
  };
})();
