// The "part_hinge" model pack: a butt hinge, opened out. The fixed leaf carries three of the
// knuckles and the moving leaf two, interleaved on the pin; each leaf is held by three
// countersunk screws.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_hinge = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.5, 0.4);
    const H = 3.0, W = 1.1, T = 0.07, KR = 0.16; // height, leaf width, thickness, knuckle radius
    const HOLES = [-0.9, 0, 0.9];

    // A leaf lies in the XY plane from the pin (x = 0) out to x = W, with three holes.
    const leafGeo = (sign) => {
      const s = new THREE.Shape();
      s.moveTo(0, -H / 2); s.lineTo(W - 0.1, -H / 2); s.quadraticCurveTo(W, -H / 2, W, -H / 2 + 0.1);
      s.lineTo(W, H / 2 - 0.1); s.quadraticCurveTo(W, H / 2, W - 0.1, H / 2); s.lineTo(0, H / 2); s.closePath();
      for (const y of HOLES) { const h = new THREE.Path(); h.absarc(W * 0.58, y, 0.11, 0, Math.PI * 2, true); s.holes.push(h); }
      const geo = new THREE.ExtrudeGeometry(s, { depth: T, bevelEnabled: false, curveSegments: 12 });
      geo.translate(0, 0, -T / 2);
      geo.scale(sign, 1, 1);
      return geo;
    };
    // Opened to 150 degrees, both screwed faces towards the viewer.
    const leaf = (name, sign, c) => {
      const grp = new THREE.Group();
      const m = new THREE.Mesh(leafGeo(sign), metal(c));
      m.material.side = THREE.DoubleSide;
      m.position.z = -KR + T / 2;
      grp.add(m);
      grp.rotation.y = sign * 0.26;
      grp.userData.sign = sign;
      return named(name, grp);
    };
    const fixed = leaf('fixed leaf', -1, 0xb8c4d0);
    const moving = leaf('moving leaf', 1, 0x9fb8d8);

    const kn = new THREE.Group();
    const seg = H / 5;
    for (let i = 0; i < 5; i++) {
      const k = new THREE.Mesh(new THREE.CylinderGeometry(KR, KR, seg - 0.02, 24), metal(i % 2 ? 0xe0b94a : 0xd4a373));
      k.position.y = -H / 2 + seg * (i + 0.5);
      kn.add(k);
    }
    named('knuckles', kn);
    const pin = new THREE.Group();
    const rod = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.07, H + 0.12, 12), metal(0xf2d16b));
    pin.add(rod);
    for (const s of [-1, 1]) {
      const cap = new THREE.Mesh(new THREE.SphereGeometry(KR, 20, 10, 0, Math.PI * 2, 0, Math.PI / 2), metal(0xf2d16b));
      cap.position.y = s * (H / 2 + 0.005);
      if (s < 0) cap.rotation.x = Math.PI;
      pin.add(cap);
    }
    named('pin', pin);

    // Countersunk screws in both leaves, with a cross in each head.
    const screws = new THREE.Group();
    const sm = metal(0xe5e5e5, 0.3), slot = mat(0x6c757d);
    for (const lf of [fixed, moving]) {
      for (const y of HOLES) {
        const sc = new THREE.Group();
        const headM = new THREE.Mesh(new THREE.CylinderGeometry(0.12, 0.06, 0.07, 20), sm);
        headM.rotation.x = Math.PI / 2;
        sc.add(headM);
        for (const r of [0, Math.PI / 2]) {
          const cross = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.025, 0.02), slot);
          cross.rotation.z = r;
          cross.position.z = 0.04;
          sc.add(cross);
        }
        sc.position.set(lf.userData.sign * W * 0.58, y, -KR + T + 0.005);
        const holder = new THREE.Group();
        holder.add(sc);
        holder.rotation.y = lf.rotation.y;
        screws.add(holder);
      }
    }
    named('screws', screws);
    return g;
  };
})();
