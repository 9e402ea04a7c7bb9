// The "taj_mahal" model pack: the white marble tomb at Agra, front towards +Z (one unit is
// about fifteen metres). The square plinth carries the tomb, a square with chamfered corners
// whose every face has a tall iwan arch in its middle and two storeys of smaller arches either
// side; on the roof the onion dome rises from its drum to the finial, with four small domed
// chhatris round it, and the four minarets stand at the plinth's corners. The long reflecting
// pool runs out from the front.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.taj_mahal = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { v2 } = kit;
    const named = kit.namer(g);
    const marble = mat(0xeee6d8), shade = mat(0xcbbfae), deep = mat(0xa89a88), gold = new THREE.MeshStandardMaterial({ color: 0xd4a017, metalness: 0.5, roughness: 0.35 });
    const PT = 0.45, W = 1.9, CH = 0.55, FH = 2.1; // plinth top, tomb half-width, corner chamfer, facade height
    const m4 = new THREE.Matrix4(), q = new THREE.Quaternion(), sc = new THREE.Vector3(1, 1, 1), Y = new THREE.Vector3(0, 1, 0);

    const plinth = new THREE.Group();
    const slab = new THREE.Mesh(new THREE.BoxGeometry(6.4, PT, 6.4), shade);
    slab.position.y = PT / 2;
    plinth.add(slab);
    const nb = new THREE.InstancedMesh(new THREE.BoxGeometry(0.3, 0.26, 0.02), deep, 4 * 11);
    let k = 0;
    for (let f = 0; f < 4; f++) {
      q.setFromAxisAngle(Y, (f * Math.PI) / 2);
      for (let i = 0; i < 11; i++) {
        const p = new THREE.Vector3(-2.75 + i * 0.55, 0.2, 3.205).applyQuaternion(q);
        nb.setMatrixAt(k++, m4.compose(p, q, sc));
      }
    }
    plinth.add(nb);
    named('plinth', plinth);

    // Tomb: an extruded square with chamfered corners.
    const s = new THREE.Shape();
    const pts = [[W - CH, -W], [W, -W + CH], [W, W - CH], [W - CH, W], [-W + CH, W], [-W, W - CH], [-W, -W + CH], [-W + CH, -W]];
    pts.forEach(([x, y], i) => (i ? s.lineTo(x, y) : s.moveTo(x, y)));
    s.closePath();
    const tomb = new THREE.Group();
    const body = new THREE.Mesh(new THREE.ExtrudeGeometry(s, { depth: FH, bevelEnabled: false }).rotateX(-Math.PI / 2), marble);
    body.position.y = PT;
    tomb.add(body);
    const parapet = new THREE.Mesh(new THREE.ExtrudeGeometry(s, { depth: 0.08, bevelEnabled: false }).rotateX(-Math.PI / 2), shade);
    parapet.scale.set(1.01, 1, 1.01);
    parapet.position.y = PT + FH;
    tomb.add(parapet);
    // Slim pinnacles at the tomb's corners.
    for (const [x, z] of pts) {
      const p = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.06, 0.5, 8), marble);
      p.position.set(x, PT + FH + 0.25, z);
      tomb.add(p);
      const cap = new THREE.Mesh(new THREE.ConeGeometry(0.06, 0.14, 8), marble);
      cap.position.set(x, PT + FH + 0.57, z);
      tomb.add(cap);
    }
    named('main tomb', tomb);

    // A pointed arch outline of width w and height h, standing on y = 0.
    const arch = (w, h) => {
      const a = new THREE.Shape(), sh = h - w * 0.55;
      a.moveTo(-w / 2, 0); a.lineTo(-w / 2, sh);
      a.quadraticCurveTo(-w / 2, sh + w * 0.42, 0, h);
      a.quadraticCurveTo(w / 2, sh + w * 0.42, w / 2, sh);
      a.lineTo(w / 2, 0); a.closePath();
      return new THREE.ShapeGeometry(a, 8);
    };
    const iwans = new THREE.Group();
    const frameGeo = new THREE.BoxGeometry(1.35, FH + 0.35, 0.08);
    const bigArch = arch(0.95, 1.62), smallArch = arch(0.36, 0.7);
    const frames = new THREE.InstancedMesh(frameGeo, marble, 4);
    const bigs = new THREE.InstancedMesh(bigArch, deep, 4);
    const smalls = new THREE.InstancedMesh(smallArch, shade, 4 * 4 + 4 * 2);
    let ks = 0;
    for (let f = 0; f < 4; f++) {
      q.setFromAxisAngle(Y, (f * Math.PI) / 2);
      const put = (inst, i, x, y, z) => inst.setMatrixAt(i, m4.compose(new THREE.Vector3(x, y, z).applyQuaternion(q), q, sc));
      put(frames, f, 0, PT + (FH + 0.35) / 2, W + 0.04);
      put(bigs, f, 0, PT + 0.12, W + 0.085);
      for (const x of [-0.98, 0.98]) for (const y of [0.12, 1.1]) put(smalls, ks++, x, PT + y, W + 0.005);
      // The chamfered corner to this face's right, with its two storeys of arches.
      const cq = new THREE.Quaternion().setFromAxisAngle(Y, (f * Math.PI) / 2 + Math.PI / 4);
      for (const y of [0.12, 1.1]) {
        const c = new THREE.Vector3(W - CH / 2 + 0.005, PT + y, W - CH / 2 + 0.005).applyQuaternion(q);
        smalls.setMatrixAt(ks++, m4.compose(c, cq, sc));
      }
    }
    iwans.add(frames, bigs, smalls);
    named('iwan arches', iwans);

    // Drum, onion dome and finial on the roof's middle.
    const ROOF = PT + FH + 0.08;
    const drum = new THREE.Mesh(new THREE.CylinderGeometry(0.72, 0.74, 0.5, 40), marble);
    drum.position.y = ROOF + 0.25;
    const drumBand = new THREE.Mesh(new THREE.TorusGeometry(0.73, 0.025, 6, 40).rotateX(Math.PI / 2), shade);
    drumBand.position.y = ROOF + 0.5;
    drum.add(drumBand);
    drumBand.position.y = 0.25;
    named('drum', drum);
    const DB = ROOF + 0.5;
    const dome = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.7, 0], [0.8, 0.18], [0.88, 0.45], [0.86, 0.75], [0.72, 1.05], [0.48, 1.32], [0.22, 1.52], [0.07, 1.62], [0, 1.66]]), 40), marble);
    dome.position.y = DB;
    named('onion dome', dome);
    const fin = new THREE.Group();
    const lotus = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.16, 0], [0.12, 0.06], [0.04, 0.1], [0.03, 0.12]]), 16), marble);
    lotus.position.y = DB + 1.6;
    fin.add(lotus);
    const spire = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.03, 0], [0.05, 0.08], [0.02, 0.14], [0.06, 0.22], [0.02, 0.3], [0.015, 0.55], [0, 0.62]]), 12), gold);
    spire.position.y = DB + 1.7;
    fin.add(spire);
    named('finial', fin);

    // A chhatri: eight slim columns under a small onion dome, on a low base.
    const chhatri = (x, y, z, r, h) => {
      const c = new THREE.Group();
      const base = new THREE.Mesh(new THREE.CylinderGeometry(r * 1.1, r * 1.15, h * 0.15, 8), marble);
      base.position.y = h * 0.075;
      c.add(base);
      for (let i = 0; i < 8; i++) {
        const a = (i / 8) * Math.PI * 2;
        const col = new THREE.Mesh(new THREE.CylinderGeometry(r * 0.1, r * 0.1, h * 0.45, 6), marble);
        col.position.set(r * 0.85 * Math.cos(a), h * 0.375, r * 0.85 * Math.sin(a));
        c.add(col);
      }
      const eave = new THREE.Mesh(new THREE.CylinderGeometry(r * 1.25, r * 1.0, h * 0.06, 8), shade);
      eave.position.y = h * 0.63;
      c.add(eave);
      const d = new THREE.Mesh(new THREE.LatheGeometry(v2([[r * 0.9, 0], [r * 1.0, 0.12 * h], [r * 0.8, 0.3 * h], [r * 0.3, 0.42 * h], [0, 0.48 * h]]), 16), marble);
      d.position.y = h * 0.66;
      c.add(d);
      c.position.set(x, y, z);
      return c;
    };
    const ch = new THREE.Group();
    for (const [x, z] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) ch.add(chhatri(x * 1.15, ROOF, z * 1.15, 0.28, 0.9));
    named('chhatris', ch);

    // Minarets: tapering towers with three balconies and a chhatri on top, at the plinth corners.
    const mins = new THREE.Group();
    for (const [x, z] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) {
      const m = new THREE.Group();
      const shaft = new THREE.Mesh(new THREE.CylinderGeometry(0.15, 0.21, 3.0, 16), marble);
      shaft.position.y = PT + 1.5;
      m.add(shaft);
      for (const [y, r] of [[1.0, 0.27], [2.0, 0.25], [3.0, 0.23]]) {
        const bal = new THREE.Mesh(new THREE.CylinderGeometry(r, r * 0.85, 0.08, 16), shade);
        bal.position.y = PT + y;
        m.add(bal);
      }
      m.add(chhatri(0, PT + 3.04, 0, 0.17, 0.6));
      m.position.set(x * 2.95, 0, z * 2.95);
      mins.add(m);
    }
    named('minarets', mins);

    const pool = new THREE.Group();
    const water = new THREE.Mesh(new THREE.BoxGeometry(0.7, 0.04, 3.6), new THREE.MeshStandardMaterial({ color: 0x4f8fc0, roughness: 0.15, metalness: 0.2 }));
    water.position.set(0, 0.04, 5.1);
    pool.add(water);
    const edge = new THREE.Mesh(new THREE.BoxGeometry(0.9, 0.03, 3.8), shade);
    edge.position.set(0, 0.015, 5.1);
    pool.add(edge);
    for (const sx of [-1, 1]) {
      const lawn = new THREE.Mesh(new THREE.BoxGeometry(1.2, 0.02, 3.8), mat(0x5a9e4b));
      lawn.position.set(sx * 1.05, 0.01, 5.1);
      pool.add(lawn);
      const trees = new THREE.InstancedMesh(new THREE.ConeGeometry(0.09, 0.4, 8), mat(0x2d6a4f), 8);
      for (let i = 0; i < 8; i++) trees.setMatrixAt(i, m4.makeTranslation(sx * 0.62, 0.2, 3.5 + i * 0.45));
      pool.add(trees);
    }
    named('reflecting pool', pool);
    return g;
  };
})();
