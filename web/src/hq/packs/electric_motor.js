// The "electric_motor" model pack: a brushed DC motor cut open. Current comes in at the
// terminals, through the carbon brushes to the commutator, whose segments feed the armature's
// windings in turn; the wound armature sits between the two curved permanent magnets and
// turns the shaft on its bearings. The front half of the housing is left out.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.electric_motor = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const alongX = (geo) => { geo.rotateZ(Math.PI / 2); return geo; };
    const ringGeo = (r0, r1, len, a0, da, seg = 40) => {
      const s = new THREE.Shape();
      s.absarc(0, 0, r1, a0, a0 + da, false);
      s.absarc(0, 0, r0, a0 + da, a0, true);
      const geo = new THREE.ExtrudeGeometry(s, { depth: len, bevelEnabled: false, curveSegments: seg });
      geo.translate(0, 0, -len / 2);
      geo.rotateY(Math.PI / 2); // axis along X
      return geo;
    };
    const LEN = 1.6;

    // Housing: the back half of the can, with end caps.
    const hs = new THREE.Group();
    const can = new THREE.MeshStandardMaterial({ color: 0x8d99ae, metalness: 0.4, roughness: 0.45, side: THREE.DoubleSide });
    hs.add(new THREE.Mesh(ringGeo(1.0, 1.08, LEN + 0.3, -Math.PI * 0.5, Math.PI * 1.0), can));
    for (const s of [-1, 1]) {
      const cap = new THREE.Mesh(ringGeo(0.12, 1.08, 0.08, -Math.PI * 0.5, Math.PI), can);
      cap.position.x = s * (LEN / 2 + 0.19);
      hs.add(cap);
    }
    named('housing', hs);

    const mags = new THREE.Group();
    mags.add(new THREE.Mesh(ringGeo(0.72, 1.0, LEN, Math.PI * 0.22, Math.PI * 0.56), mat(0xd62828)));
    mags.add(new THREE.Mesh(ringGeo(0.72, 1.0, LEN, Math.PI * 1.22, Math.PI * 0.56), mat(0x1d6fd6)));
    named('permanent magnets', mags);

    // Laminated armature: eight teeth with wide tips, slots between them.
    const N = 8, s = new THREE.Shape();
    for (let i = 0; i < N; i++) {
      const a = (i / N) * Math.PI * 2, p = (Math.PI * 2) / N;
      const pts = [[0.3, a - p * 0.5], [0.3, a - p * 0.16], [0.56, a - p * 0.12], [0.6, a - p * 0.4], [0.68, a - p * 0.4], [0.68, a + p * 0.4], [0.6, a + p * 0.4], [0.56, a + p * 0.12], [0.3, a + p * 0.16]];
      pts.forEach(([r, t], j) => (i === 0 && j === 0 ? s.moveTo(r * Math.cos(t), r * Math.sin(t)) : s.lineTo(r * Math.cos(t), r * Math.sin(t))));
    }
    s.closePath();
    const armGeo = new THREE.ExtrudeGeometry(s, { depth: LEN - 0.1, bevelEnabled: false });
    armGeo.translate(0, 0, -(LEN - 0.1) / 2);
    armGeo.rotateY(Math.PI / 2);
    named('armature', new THREE.Mesh(armGeo, metal(0xa3b18a, 0.5)));

    // One coil around each tooth: a flat loop seen end on, long along the shaft.
    const wind = new THREE.Group();
    const cu = metal(0xd9822b, 0.35);
    for (let i = 0; i < N; i++) {
      const a = (i / N) * Math.PI * 2;
      const coil = new THREE.Mesh(new THREE.TorusGeometry(0.5, 0.09, 8, 24), cu);
      coil.scale.set(1.7, 0.2, 1);
      const hold = new THREE.Group();
      hold.add(coil);
      coil.rotation.x = Math.PI / 2;
      coil.position.y = 0;
      hold.rotation.x = a - Math.PI / 2;
      hold.translateY(0.45);
      wind.add(hold);
    }
    named('windings', wind);

    // Commutator: copper segments with gaps, at the back end of the armature.
    const com = new THREE.Group();
    const CX = LEN / 2 + 0.25;
    for (let i = 0; i < N; i++) {
      const seg = new THREE.Mesh(ringGeo(0.1, 0.2, 0.3, (i / N) * Math.PI * 2, (Math.PI * 2) / N - 0.12, 4), metal(0xe3a15c, 0.3));
      seg.position.x = CX;
      com.add(seg);
    }
    named('commutator', com);

    const br = new THREE.Group();
    for (const sgn of [-1, 1]) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.26, 0.16), mat(0x6c757d));
      b.position.set(CX, sgn * 0.33, 0);
      br.add(b);
      const spring = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, 0.2, 8), metal(0xced4da));
      spring.position.set(CX, sgn * 0.56, 0);
      br.add(spring);
    }
    named('carbon brushes', br);

    named('shaft', new THREE.Mesh(alongX(new THREE.CylinderGeometry(0.07, 0.07, LEN + 1.6, 16)), metal(0xe9c46a)))
      .position.x = 0.15;
    const brg = new THREE.Group();
    for (const x of [-(LEN / 2 + 0.19), CX + 0.35]) {
      const b = new THREE.Mesh(alongX(new THREE.TorusGeometry(0.11, 0.045, 8, 20).rotateY(Math.PI / 2).rotateZ(-Math.PI / 2)), metal(0x90be6d));
      b.rotation.y = Math.PI / 2;
      b.position.x = x;
      brg.add(b);
    }
    named('bearings', brg);

    const term = new THREE.Group();
    for (const sgn of [-1, 1]) {
      const t = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, 0.5, 10), metal(sgn > 0 ? 0xe63946 : 0x4361ee));
      t.position.set(CX + 0.15, sgn * 0.2 + 0.0, -0.2);
      t.rotation.x = Math.PI / 2;
      t.position.set(CX + 0.15, sgn * 0.35, -0.5);
      term.add(t);
      const wire = new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3([
        new THREE.Vector3(CX, sgn * 0.62, 0), new THREE.Vector3(CX + 0.1, sgn * 0.6, -0.2), new THREE.Vector3(CX + 0.15, sgn * 0.35, -0.3)]), 12, 0.02, 6), metal(sgn > 0 ? 0xe63946 : 0x4361ee));
      term.add(wire);
    }
    named('terminals', term);
    return g;
  };
})();
