// The "helicopter" model pack: a light utility helicopter, nose towards +Z. The engine on the
// cabin roof turns the main rotor through its mast and hub; the tail rotor at the end of the
// tail boom pushes sideways against the main rotor's turning force.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.helicopter = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, rod } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.35, 0.35);
    const paint = metal(0xe85d04, 0.4);

    const cab = new THREE.Mesh(new THREE.SphereGeometry(1, 32, 20), paint);
    cab.scale.set(0.62, 0.58, 1.0);
    cab.position.set(0, 0.95, 0.35);
    named('cabin', cab);
    const glass = new THREE.MeshStandardMaterial({ color: 0x4ea8de, transparent: true, opacity: 0.85, roughness: 0.1, metalness: 0.2 });
    const win = new THREE.Mesh(new THREE.SphereGeometry(1.01, 32, 16, Math.PI * 0.25, Math.PI * 0.5, Math.PI * 0.18, Math.PI * 0.42), glass);
    win.scale.copy(cab.scale);
    win.position.copy(cab.position);
    const sideWin = new THREE.Group();
    sideWin.add(win);
    for (const sx of [-1, 1]) {
      const sw = new THREE.Mesh(new THREE.SphereGeometry(1.012, 16, 10, sx > 0 ? Math.PI * 0.78 : -Math.PI * 0.12, Math.PI * 0.34, Math.PI * 0.25, Math.PI * 0.27), glass);
      sw.scale.copy(cab.scale);
      sw.position.copy(cab.position);
      sideWin.add(sw);
    }
    named('cockpit windows', sideWin);

    const eng = new THREE.Group();
    const housing = new THREE.Mesh(new THREE.CapsuleGeometry(0.2, 0.6, 6, 16).rotateX(Math.PI / 2), metal(0x9aa5b1));
    housing.position.set(0, 1.55, -0.05);
    eng.add(housing);
    const exhaust = new THREE.Mesh(new THREE.CylinderGeometry(0.08, 0.1, 0.2, 12).rotateX(Math.PI / 2), metal(0x6c757d));
    exhaust.position.set(0, 1.6, -0.5);
    eng.add(exhaust);
    named('engine', eng);

    const hub = new THREE.Group();
    hub.add(new THREE.Mesh(new THREE.CylinderGeometry(0.06, 0.07, 0.35, 12), metal(0xced4da)));
    const cap = new THREE.Mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.08, 16), metal(0xe9c46a));
    cap.position.y = 0.17;
    hub.add(cap);
    hub.position.set(0, 1.85, 0.2);
    named('rotor hub', hub);
    const rotor = new THREE.Group();
    for (let i = 0; i < 4; i++) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(2.3, 0.025, 0.16), mat(0x8d99ae));
      b.geometry.translate(1.2, 0, 0);
      b.rotation.y = (i / 4) * Math.PI * 2 + Math.PI / 4;
      rotor.add(b);
    }
    rotor.position.set(0, 2.04, 0.2);
    named('main rotor', rotor);

    named('tail boom', rod(V(0, 1.1, -0.45), V(0, 1.28, -2.75), 0.12, paint)).scale.set(1, 1, 1);
    const boomTaper = g.getObjectByName('tail boom');
    boomTaper.geometry = new THREE.CylinderGeometry(0.07, 0.17, boomTaper.geometry.parameters.height, 16);
    const fin = new THREE.Mesh(new THREE.ExtrudeGeometry(new THREE.Shape([new THREE.Vector2(-2.55, 1.2), new THREE.Vector2(-2.95, 1.25), new THREE.Vector2(-3.05, 1.95), new THREE.Vector2(-2.85, 1.95)]), { depth: 0.04, bevelEnabled: false }).rotateY(-Math.PI / 2).translate(0.02, 0, 0), paint);
    named('tail fin', fin);
    const stab = new THREE.Mesh(new THREE.BoxGeometry(0.9, 0.03, 0.2), paint);
    stab.position.set(0, 1.22, -2.3);
    named('horizontal stabiliser', stab);
    const tr = new THREE.Group();
    for (let i = 0; i < 2; i++) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(0.02, 0.7, 0.08), mat(0xadb5bd));
      b.rotation.x = i * Math.PI / 2 + 0.3;
      tr.add(b);
    }
    const trHub = new THREE.Mesh(new THREE.CylinderGeometry(0.04, 0.04, 0.1, 10).rotateZ(Math.PI / 2), metal(0xced4da));
    tr.add(trHub);
    tr.position.set(0.1, 1.7, -2.95);
    named('tail rotor', tr);

    const skids = new THREE.Group();
    const sm = metal(0xb0b7c0);
    for (const sx of [-1, 1]) {
      const c = new THREE.CatmullRomCurve3([V(sx * 0.55, 0.05, -0.75), V(sx * 0.55, 0.05, 0.9), V(sx * 0.55, 0.1, 1.2), V(sx * 0.55, 0.25, 1.32)]);
      skids.add(new THREE.Mesh(new THREE.TubeGeometry(c, 24, 0.035, 8), sm));
    }
    for (const z of [-0.45, 0.75]) {
      const c = new THREE.CatmullRomCurve3([V(-0.55, 0.05, z), V(-0.45, 0.45, z), V(0, 0.5, z), V(0.45, 0.45, z), V(0.55, 0.05, z)]);
      skids.add(new THREE.Mesh(new THREE.TubeGeometry(c, 20, 0.03, 8), sm));
    }
    named('landing skids', skids);
    return g;
  };
})();
