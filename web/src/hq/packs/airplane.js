// The "airplane" model pack: a twin-engined narrow-body airliner (about 38 m long with a 34 m
// span, drawn at one unit to ten metres), nose towards +Z. Swept low wings carry the engines,
// the flaps inboard and the ailerons outboard on the trailing edge; the tail has the fin with
// its rudder and the tailplanes with their elevators.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.airplane = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { v2 } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.35, 0.35);

    // Fuselage: a lathe about the long axis (lathe y becomes z).
    const prof = v2([[0, 1.9], [0.07, 1.87], [0.14, 1.8], [0.185, 1.66], [0.2, 1.45], [0.2, -0.9], [0.18, -1.25], [0.12, -1.6], [0.05, -1.86], [0, -1.9]]);
    const body = metal(0xd8dee6);
    const fus = new THREE.Mesh(new THREE.LatheGeometry(prof, 32).rotateX(Math.PI / 2), body);
    named('fuselage', fus);
    const belly = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.201, 1.3], [0.201, -0.9]]), 32, Math.PI * 0.72, Math.PI * 0.56).rotateX(Math.PI / 2), mat(0x1d4ed8));
    fus.add(belly);

    const cock = new THREE.Group();
    const cm = mat(0x274c77);
    for (const sx of [-1, 0, 1]) {
      const w = new THREE.Mesh(new THREE.BoxGeometry(sx ? 0.05 : 0.09, 0.04, 0.06), cm);
      w.position.set(sx * 0.085, 0.1, 1.72 - Math.abs(sx) * 0.03);
      w.rotation.y = sx * 0.7;
      w.rotation.x = -0.5;
      cock.add(w);
    }
    named('cockpit', cock);

    // A flat surface from a planform (span x, chord z), a little thickness, as an extrusion.
    const plan = (pts, t, m) => {
      const s = new THREE.Shape(v2(pts));
      const geo = new THREE.ExtrudeGeometry(s, { depth: t, bevelEnabled: false });
      geo.rotateX(Math.PI / 2);
      geo.translate(0, t / 2, 0);
      return new THREE.Mesh(geo, m);
    };
    // Wing planform for one side: root chord at the fuselage, swept tip. The flaps and
    // ailerons are the rear strip of it.
    const LE = (x) => 0.38 - (x - 0.15) * 0.45, TE = (x) => (x < 0.75 ? -0.3 : -0.3 - (x - 0.75) * 0.32);
    const strip = (x0, x1, d) => [[x0, TE(x0)], [x1, TE(x1)], [x1, TE(x1) + d], [x0, TE(x0) + d]];
    const wings = new THREE.Group(), flaps = new THREE.Group(), ail = new THREE.Group();
    const wm = metal(0xc5ccd6);
    for (const sx of [-1, 1]) {
      const side = new THREE.Group();
      const pts = [[0.1, LE(0.1)], [1.7, LE(1.7)], [1.72, TE(1.7) + 0.01], [1.22, TE(1.22) + 0.07], [0.3, TE(0.3) + 0.09], [0.1, TE(0.1) + 0.09]];
      side.add(plan(pts, 0.035, wm));
      const tipM = new THREE.Mesh(new THREE.BoxGeometry(0.015, 0.12, 0.12), wm);
      tipM.position.set(1.71, 0.06, (LE(1.7) + TE(1.7)) / 2);
      side.add(tipM);
      const f = plan(strip(0.22, 1.15, 0.09), 0.03, mat(0x8ecae6));
      const a = plan(strip(1.25, 1.66, 0.07), 0.03, mat(0xf4a261));
      for (const [grp, o] of [[wings, side], [flaps, f], [ail, a]]) {
        const h = new THREE.Group();
        h.add(o);
        h.scale.x = sx;
        h.rotation.z = sx * 0.09;
        h.position.y = -0.1;
        grp.add(h);
      }
    }
    wings.children.forEach((h) => h.children[0].traverse((o) => { if (o.material) o.material.side = THREE.DoubleSide; }));
    named('wings', wings);
    named('flaps', flaps);
    named('ailerons', ail);

    const eng = new THREE.Group();
    for (const sx of [-1, 1]) {
      const n = new THREE.Mesh(new THREE.LatheGeometry(v2([[0.1, 0.3], [0.115, 0.2], [0.11, -0.05], [0.07, -0.2]]), 24).rotateX(Math.PI / 2), metal(0xadb5bd));
      n.position.set(sx * 0.58, -0.25, 0.35);
      eng.add(n);
      const fan = new THREE.Mesh(new THREE.CircleGeometry(0.1, 24), mat(0x6c7a89));
      fan.position.set(sx * 0.58, -0.25, 0.65);
      eng.add(fan);
      const py = new THREE.Mesh(new THREE.BoxGeometry(0.03, 0.12, 0.3), metal(0xadb5bd));
      py.position.set(sx * 0.58, -0.14, 0.25);
      eng.add(py);
    }
    named('engines', eng);

    // Tail: the fin and rudder (side planform in z, y) and the tailplanes with elevators.
    const fin = new THREE.Shape(v2([[-1.2, 0.12], [-1.78, 0.12], [-1.86, 0.95], [-1.66, 0.95]]));
    const finGeo = new THREE.ExtrudeGeometry(fin, { depth: 0.03, bevelEnabled: false }).rotateY(-Math.PI / 2).translate(0.015, 0, 0);
    named('vertical stabiliser', new THREE.Mesh(finGeo, mat(0x1d4ed8)));
    const rud = new THREE.Shape(v2([[-1.78, 0.16], [-1.92, 0.16], [-1.94, 0.92], [-1.855, 0.92]]));
    named('rudder', new THREE.Mesh(new THREE.ExtrudeGeometry(rud, { depth: 0.025, bevelEnabled: false }).rotateY(-Math.PI / 2).translate(0.0125, 0, 0), mat(0x4895ef)));
    const tp = new THREE.Group(), el = new THREE.Group();
    for (const sx of [-1, 1]) {
      const h = new THREE.Group();
      h.add(plan([[0.05, -1.45], [0.65, -1.74], [0.66, -1.82], [0.05, -1.72]], 0.025, wm));
      h.scale.x = sx; h.rotation.z = sx * 0.1; h.position.y = 0.05;
      tp.add(h);
      const e = new THREE.Group();
      e.add(plan([[0.07, -1.72], [0.64, -1.82], [0.64, -1.88], [0.07, -1.8]], 0.022, mat(0xf77f00)));
      e.scale.x = sx; e.rotation.z = sx * 0.1; e.position.y = 0.05;
      el.add(e);
    }
    tp.traverse((o) => { if (o.material) o.material.side = THREE.DoubleSide; });
    el.traverse((o) => { if (o.material) o.material.side = THREE.DoubleSide; });
    named('horizontal stabilisers', tp);
    named('elevators', el);

    const gear = new THREE.Group();
    const tyre = new THREE.CylinderGeometry(0.045, 0.045, 0.035, 16).rotateZ(Math.PI / 2);
    const gm = mat(0x6c757d), sm = metal(0xced4da);
    for (const [x, z, h] of [[0, 1.45, 0.2], [-0.3, -0.02, 0.22], [0.3, -0.02, 0.22]]) {
      const strut = new THREE.Mesh(new THREE.CylinderGeometry(0.012, 0.012, h, 8), sm);
      strut.position.set(x, -0.14 - h / 2 + 0.04, z);
      gear.add(strut);
      for (const dx of [-0.03, 0.03]) {
        const w = new THREE.Mesh(tyre, gm);
        w.position.set(x + dx, -0.1 - h, z);
        gear.add(w);
      }
    }
    named('landing gear', gear);

    const wins = new THREE.InstancedMesh(new THREE.BoxGeometry(0.012, 0.028, 0.02), mat(0x274c77), 96);
    const m4 = new THREE.Matrix4();
    let k = 0;
    for (let i = 0; i < 48; i++) {
      const z = 1.38 - i * 0.05;
      if (z < -1.0) break;
      for (const sx of [-1, 1]) wins.setMatrixAt(k++, m4.makeTranslation(sx * 0.197, 0.06, z));
    }
    wins.count = k;
    named('passenger windows', wins);
    return g;
  };
})();
