// The "car" model pack: a five-door family hatchback in true proportions (about 4.3 m long,
// 1.8 m wide, 1.45 m high; one unit is a metre), front towards +Z. The body is the side profile
// pushed out across the width with rounded edges; the glass house sits on it.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.car = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.35);
    const WID = 1.78, WB = 2.6, WR = 0.32, TRACK = 1.52;
    const FZ = WB / 2, RZ = -WB / 2; // axles along z

    // Side profile (z, y), extruded across x: a shape in the XY plane whose x becomes z.
    const side = (pts, width, bevel) => kit.sideGeometry(pts, width, bevel, 3);
    // Lower body with wheel arches cut in it.
    const s = new THREE.Shape();
    const arch = (z) => s.absarc(z, WR, WR + 0.07, Math.PI, 0, true);
    s.moveTo(-2.12, 0.3); s.lineTo(RZ - 0.4, 0.3); arch(RZ); s.lineTo(FZ - 0.4, 0.3); arch(FZ);
    s.lineTo(2.12, 0.28); s.lineTo(2.2, 0.5); s.lineTo(2.12, 0.72); s.lineTo(1.2, 0.92); s.lineTo(-1.9, 0.98); s.lineTo(-2.15, 0.9); s.closePath();
    const bodyGeo = new THREE.ExtrudeGeometry(s, { depth: WID - 0.12, bevelEnabled: true, bevelSize: 0.06, bevelThickness: 0.06, bevelSegments: 3, curveSegments: 10 });
    bodyGeo.translate(0, 0, -(WID - 0.12) / 2);
    bodyGeo.rotateY(-Math.PI / 2);
    const paint = metal(0xc0392b, 0.3);
    named('body', new THREE.Mesh(bodyGeo, paint));

    // Glass house: windscreen, side glass and rear screen as one tinted shell; the roof and
    // the pillars in body colour over it.
    const glass = new THREE.MeshStandardMaterial({ color: 0x9cc9e8, transparent: true, opacity: 0.6, roughness: 0.15, metalness: 0.2 });
    const house = [[1.2, 0.92], [0.25, 1.4], [-1.1, 1.42], [-1.95, 0.97]];
    named('windows', new THREE.Mesh(side(house, WID - 0.26, 0.04), glass));
    named('roof', new THREE.Mesh(side([[0.3, 1.4], [0.2, 1.47], [-1.05, 1.49], [-1.17, 1.41]], WID - 0.28, 0.04), paint));
    const pillars = new THREE.Group();
    for (const sx of [-1, 1]) {
      for (const [a, b] of [[[1.18, 0.94], [0.26, 1.42]], [[-0.4, 0.97], [-0.4, 1.44]], [[-1.92, 0.98], [-1.12, 1.43]]]) {
        const len = Math.hypot(a[0] - b[0], a[1] - b[1]);
        const p = new THREE.Mesh(new THREE.BoxGeometry(0.05, len, 0.1), paint);
        p.position.set(sx * (WID / 2 - 0.15), (a[1] + b[1]) / 2, (a[0] + b[0]) / 2);
        p.rotation.x = Math.atan2(b[0] - a[0], b[1] - a[1]);
        pillars.add(p);
      }
    }
    g.getObjectByName('roof').add(pillars);

    const wheels = new THREE.Group();
    for (const z of [FZ, RZ]) {
      for (const sx of [-1, 1]) {
        const w = new THREE.Group();
        w.add(new THREE.Mesh(new THREE.CylinderGeometry(WR, WR, 0.22, 28).rotateZ(Math.PI / 2), mat(0x4a4e57)));
        const rim = new THREE.Mesh(new THREE.CylinderGeometry(0.2, 0.2, 0.23, 20).rotateZ(Math.PI / 2), metal(0xced4da, 0.3));
        w.add(rim);
        const spokes = new THREE.InstancedMesh(new THREE.BoxGeometry(0.03, 0.34, 0.05), metal(0xadb5bd), 5);
        const m4 = new THREE.Matrix4();
        for (let i = 0; i < 5; i++) spokes.setMatrixAt(i, m4.makeRotationX((i / 5) * Math.PI * 2).setPosition(sx * 0.12, 0, 0));
        w.add(spokes);
        w.position.set(sx * TRACK / 2, WR, z);
        wheels.add(w);
      }
    }
    named('wheels', wheels);

    const lamps = (name, z, c, e, y, w, h) => {
      const grp = new THREE.Group();
      for (const sx of [-1, 1]) {
        const l = new THREE.Mesh(new THREE.BoxGeometry(w, h, 0.08), mat(c, { emissive: e }));
        l.position.set(sx * (WID / 2 - 0.1 - w / 2), y, z);
        grp.add(l);
      }
      return named(name, grp);
    };
    lamps('headlights', 2.17, 0xfdf0d5, 0x665c3a, 0.66, 0.38, 0.12);
    lamps('tail lights', -2.17, 0xe63946, 0x5a0b12, 0.78, 0.3, 0.16);
    const grille = new THREE.Mesh(new THREE.BoxGeometry(0.7, 0.14, 0.06), mat(0x6c757d));
    grille.position.set(0, 0.58, 2.2);
    named('grille', grille);

    const bumpers = new THREE.Group();
    for (const z of [2.18, -2.18]) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(WID - 0.05, 0.16, 0.12), mat(0x8d99ae));
      b.position.set(0, 0.37, z);
      bumpers.add(b);
    }
    named('bumpers', bumpers);

    const mirrors = new THREE.Group();
    for (const sx of [-1, 1]) {
      const m = new THREE.Mesh(new THREE.BoxGeometry(0.2, 0.12, 0.1), paint);
      m.position.set(sx * (WID / 2 + 0.06), 1.02, 0.95);
      mirrors.add(m);
    }
    named('side mirrors', mirrors);

    const doors = new THREE.Group();
    const line = mat(0x7b1e16);
    for (const sx of [-1, 1]) {
      for (const z of [0.95, -0.38, -1.5]) {
        const seam = new THREE.Mesh(new THREE.BoxGeometry(0.01, 0.58, 0.015), line);
        seam.position.set(sx * (WID / 2 + 0.005), 0.66, z);
        doors.add(seam);
      }
      for (const z of [0.15, -0.95]) {
        const handle = new THREE.Mesh(new THREE.BoxGeometry(0.03, 0.04, 0.16), metal(0xced4da));
        handle.position.set(sx * (WID / 2 + 0.01), 0.84, z);
        doors.add(handle);
      }
    }
    named('doors', doors);
    return g;
  };
})();
