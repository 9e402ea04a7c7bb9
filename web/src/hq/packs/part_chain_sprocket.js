// The "part_chain_sprocket" model pack: an 18-tooth sprocket with a length of roller chain
// over its top half. Each roller sits in a tooth's round seat, the links alternate inner and
// outer plates, and the sprocket is keyed to its shaft through the hub's bore.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_chain_sprocket = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.5, 0.4);
    const N = 18, P = 0.3, TH = (Math.PI * 2) / N;
    const R = P / (2 * Math.sin(Math.PI / N)), RR = 0.1, T = 0.15;
    const extrude = (shape, depth, z) => {
      const geo = new THREE.ExtrudeGeometry(shape, { depth, bevelEnabled: false, curveSegments: 10 });
      geo.translate(0, 0, z - depth / 2);
      return geo;
    };
    const circle = (r, x = 0, y = 0, cw = true) => { const p = new THREE.Path(); p.absarc(x, y, r, 0, Math.PI * 2, cw); return p; };
    const bore = () => { // round bore with the keyway notch at the top
      const p = new THREE.Path();
      const a = Math.asin(0.05 / 0.16);
      p.absarc(0, 0, 0.16, Math.PI / 2 + a, Math.PI / 2 - a + Math.PI * 2, false);
      p.lineTo(0.05, 0.22); p.lineTo(-0.05, 0.22); p.closePath();
      return p;
    };

    // Teeth: a ring whose outline dips into a round seat between every two teeth. The seats
    // sit at 0°, 20°, … so rollers rest at the sprocket's sides and top.
    const s = new THREE.Shape();
    for (let i = 0; i < N; i++) {
      const f = i * TH, c = new THREE.Vector2(R * Math.cos(f), R * Math.sin(f));
      const t = new THREE.Vector2(-Math.sin(f), Math.cos(f)), n = new THREE.Vector2(Math.cos(f), Math.sin(f));
      for (let k = 0; k <= 8; k++) {
        const u = (k / 8) * Math.PI;
        const x = c.x + RR * (-Math.cos(u) * t.x - Math.sin(u) * n.x), y = c.y + RR * (-Math.cos(u) * t.y - Math.sin(u) * n.y);
        if (i === 0 && k === 0) s.moveTo(x, y); else s.lineTo(x, y);
      }
      for (const d of [-0.035, 0.035]) {
        const a = f + TH / 2 + d, r = R + 0.36 * P;
        s.lineTo(r * Math.cos(a), r * Math.sin(a));
      }
    }
    s.closePath();
    s.holes.push(circle(R - RR - 0.08));
    named('teeth', new THREE.Mesh(extrude(s, T, 0), metal(0xc9ccd1, 0.35)));

    const plate = new THREE.Shape();
    plate.absarc(0, 0, R - RR - 0.06, 0, Math.PI * 2, false);
    plate.holes.push(bore());
    for (let i = 0; i < 5; i++) {
      const a = (i / 5) * Math.PI * 2 + 0.3;
      plate.holes.push(circle(0.12, 0.5 * Math.cos(a), 0.5 * Math.sin(a)));
    }
    named('plate', new THREE.Mesh(extrude(plate, T * 0.8, 0), metal(0x9fb1c4, 0.45)));

    const hubS = new THREE.Shape();
    hubS.absarc(0, 0, 0.33, 0, Math.PI * 2, false);
    hubS.holes.push(bore());
    named('hub', new THREE.Mesh(extrude(hubS, 0.4, -0.2), metal(0x8fa3b5, 0.45)));
    const bl = new THREE.Mesh(new THREE.CylinderGeometry(0.16, 0.16, 0.56, 28, 1, true), mat(0xe9c46a));
    bl.material.side = THREE.BackSide;
    bl.rotation.x = Math.PI / 2;
    bl.position.z = -0.13;
    named('bore', bl);
    const key = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.07, 0.56), mat(0xe76f51));
    key.position.set(0, 0.185, -0.13);
    named('keyway', key);

    // Chain: over the top from the right-hand seat to the left one, then straight down.
    const pts = [];
    for (let i = 0; i <= N / 2; i++) pts.push(new THREE.Vector3(R * Math.cos(i * TH), R * Math.sin(i * TH), 0));
    for (let k = 1; k <= 4; k++) { pts.unshift(new THREE.Vector3(R, -k * P, 0)); pts.push(new THREE.Vector3(-R, -k * P, 0)); }
    const m4 = new THREE.Matrix4(), q = new THREE.Quaternion(), sc = new THREE.Vector3(1, 1, 1);
    const rollers = new THREE.InstancedMesh(new THREE.CylinderGeometry(0.09, 0.09, 0.17, 14).rotateX(Math.PI / 2), metal(0xe0a458, 0.35), pts.length);
    pts.forEach((p, i) => rollers.setMatrixAt(i, m4.makeTranslation(p.x, p.y, p.z)));
    named('rollers', rollers);
    // Waisted link plates: inner ones (grey) and outer ones (blue) take turns.
    const link = new THREE.Shape();
    link.absarc(-P / 2, 0, 0.085, Math.PI / 2, Math.PI * 1.5, false);
    link.quadraticCurveTo(0, -0.05, P / 2, -0.085);
    link.absarc(P / 2, 0, 0.085, -Math.PI / 2, Math.PI / 2, false);
    link.quadraticCurveTo(0, 0.05, -P / 2, 0.085);
    const geo = extrude(link, 0.03, 0);
    const half = Math.ceil((pts.length - 1) / 2) * 2;
    const inner = new THREE.InstancedMesh(geo, metal(0xa3acb9, 0.4), half);
    const outer = new THREE.InstancedMesh(geo, metal(0x5b8cc4, 0.4), half);
    let ki = 0, ko = 0;
    for (let i = 0; i + 1 < pts.length; i++) {
      const a = pts[i], b = pts[i + 1];
      q.setFromAxisAngle(new THREE.Vector3(0, 0, 1), Math.atan2(b.y - a.y, b.x - a.x));
      for (const sgn of [-1, 1]) {
        if (i % 2) outer.setMatrixAt(ko++, m4.compose(new THREE.Vector3((a.x + b.x) / 2, (a.y + b.y) / 2, sgn * 0.125), q, sc));
        else inner.setMatrixAt(ki++, m4.compose(new THREE.Vector3((a.x + b.x) / 2, (a.y + b.y) / 2, sgn * 0.095), q, sc));
      }
    }
    inner.count = ki;
    outer.count = ko;
    const plates = new THREE.Group();
    plates.add(inner, outer);
    named('link plates', plates);
    return g;
  };
})();
