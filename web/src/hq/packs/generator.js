// The "generator" model pack: a simple AC generator as taught in class. Turning the crank
// turns the rectangular coil between the north and south poles of a magnet; the coil's ends go
// to two slip rings, and the brushes that rub on them carry the alternating current out to a
// lamp.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.generator = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const h = new THREE.Group(); // built with the shaft along X, turned to point at the viewer
    h.rotation.y = -Math.PI / 2;
    g.add(h);
    const { V } = kit;
    const named = kit.namer(h);
    const metal = kit.metalOf(0.45, 0.4);
    const tube = (pts, r, m) => new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts), pts.length * 8, r, 8), m);
    const AY = 0.9; // height of the shaft

    // Magnet poles either side of the coil (the shaft runs along X).
    const pole = (name, sgn, c) => {
      const p = new THREE.Group();
      const block = new THREE.Mesh(new THREE.BoxGeometry(1.3, 1.1, 0.6), mat(c));
      block.position.set(0, AY, sgn * 1.05);
      p.add(block);
      // The two poles are the ends of one horseshoe magnet: each half comes down and meets
      // the other under the coil.
      const leg = new THREE.Mesh(new THREE.BoxGeometry(1.3, AY - 0.55, 0.6), mat(c));
      leg.position.set(0, (AY - 0.55) / 2 + 0.1, sgn * 1.05);
      p.add(leg);
      const foot = new THREE.Mesh(new THREE.BoxGeometry(1.3, 0.2, 0.75), mat(c));
      foot.position.set(0, 0.2, sgn * 0.375);
      p.add(foot);
      return named(name, p);
    };
    pole('north pole', 1, 0xd62828);
    pole('south pole', -1, 0x1d4ed8);

    // The coil, turned 30 degrees out of the poles' plane: many turns drawn as a thick loop.
    const coil = new THREE.Group();
    const cu = metal(0xd9822b, 0.35);
    const loop = [V(-0.55, 0, 0.5), V(0.55, 0, 0.5), V(0.55, 0, -0.5), V(-0.55, 0, -0.5)];
    for (let k = 0; k < 4; k++) {
      const a = loop[k], b = loop[(k + 1) % 4];
      for (const off of [-0.06, 0, 0.06]) {
        const piece = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, a.distanceTo(b) + 0.07, 8), cu);
        piece.position.copy(a).add(b).multiplyScalar(0.5).add(V(0, off, 0));
        piece.quaternion.setFromUnitVectors(V(0, 1, 0), b.clone().sub(a).normalize());
        coil.add(piece);
      }
    }
    coil.rotation.x = Math.PI / 2 - 0.5;
    coil.position.y = AY;
    named('coil', coil);

    const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.06, 3.2, 14), metal(0xc9ccd1));
    shaft.rotation.z = Math.PI / 2;
    shaft.position.set(0.6, AY, 0);
    named('shaft', shaft);

    const rings = new THREE.Group();
    for (const x of [1.05, 1.35]) {
      const r = new THREE.Mesh(new THREE.CylinderGeometry(0.2, 0.2, 0.12, 28), metal(0xe3a15c, 0.3));
      r.rotation.z = Math.PI / 2;
      r.position.set(x, AY, 0);
      rings.add(r);
    }
    // Leads from the coil's ends to the rings.
    rings.add(tube([V(0.6, AY + 0.15, 0.2), V(0.85, AY + 0.05, 0.05), V(1.05, AY, 0)], 0.02, cu));
    rings.add(tube([V(0.6, AY - 0.15, -0.2), V(1.0, AY - 0.1, -0.05), V(1.35, AY, 0)], 0.02, cu));
    named('slip rings', rings);

    const br = new THREE.Group();
    const wires = new THREE.Group();
    for (const [x, c] of [[1.05, 0xe63946], [1.35, 0x4361ee]]) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.3, 0.12), mat(0x495057));
      b.position.set(x, AY - 0.35, 0);
      br.add(b);
      wires.add(tube([V(x, AY - 0.5, 0), V(x, 0.3, 0.3), V(x + 0.3, 0.2, 0.9), V(1.85 + (x - 1.2), 0.22, 1.4)], 0.025, mat(c)));
    }
    named('brushes', br);

    const crank = new THREE.Group();
    const arm = new THREE.Mesh(new THREE.BoxGeometry(0.08, 0.6, 0.1), mat(0x9c6644));
    arm.position.set(-1.0, AY + 0.25, 0);
    crank.add(arm);
    const knob = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, 0.35, 12), mat(0xbc6c25));
    knob.rotation.z = Math.PI / 2;
    knob.position.set(-1.2, AY + 0.5, 0);
    crank.add(knob);
    named('crank handle', crank);

    const lamp = new THREE.Group();
    lamp.add(wires);
    const bulb = new THREE.Mesh(new THREE.SphereGeometry(0.22, 20, 14), mat(0xffe066, { emissive: 0x8a6d00 }));
    bulb.position.set(1.85, 0.62, 1.4);
    lamp.add(bulb);
    const holder = new THREE.Mesh(new THREE.CylinderGeometry(0.12, 0.16, 0.3, 16), mat(0x8d99ae));
    holder.position.set(1.85, 0.3, 1.4);
    lamp.add(holder);
    named('lamp', lamp);

    const base = new THREE.Mesh(new THREE.BoxGeometry(3.6, 0.15, 3.1), mat(0xa47148));
    base.position.set(0.35, 0.03, 0.05);
    named('base', base);
    const posts = new THREE.Group();
    for (const x of [-0.85, 1.6]) {
      const p = new THREE.Mesh(new THREE.BoxGeometry(0.12, AY, 0.3), mat(0x8d99ae));
      p.position.set(x, AY / 2 + 0.1, 0);
      posts.add(p);
    }
    base.add(posts);
    posts.position.set(-0.35, -0.03, -0.05);
    return g;
  };
})();
