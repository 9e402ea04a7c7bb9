// The "coral_reef" model pack: a patch of shallow tropical reef on the sand: a brain coral,
// branching staghorn coral, a purple sea fan, tube sponges, a sea anemone with a clownfish,
// a starfish, sea urchins and swaying seaweed.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.coral_reef = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    part('sand', M(ball(10, (v) => { v.multiply(V(2.6, 0.25, 2.0)); if (v.y > 0) v.y += 0.04 * Math.sin(v.x * 4) * Math.cos(v.z * 3); }), mat(0xe3cf9a)));
    part('brain coral', at(M(ball(14, (v) => {
      const n = Math.sin(14 * v.x + 4 * Math.sin(11 * v.z)) + Math.sin(13 * v.z + 4 * Math.sin(12 * v.x));
      v.multiplyScalar(0.62 * (1 - 0.04 * Math.exp(-4 * n * n)));
      if (v.y < 0) v.y *= 0.3;
    }), mat(0xc9a54a)), -1.0, 0.2, 0.6));
    const st = [];
    const grow = (a, d, len, r, depth) => {
      const b = [a[0] + d.x * len, a[1] + d.y * len, a[2] + d.z * len];
      st.push(tube([a, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2], b], (t) => r * (1 - 0.3 * t), 6, 8));
      st.push(new THREE.SphereGeometry(r * 0.7, 8, 6).translate(b[0], b[1], b[2]));
      if (depth) for (let i = 0; i < 2; i++) grow(b, d.clone().add(V((rnd() - 0.5) * 1.2, 0.3, (rnd() - 0.5) * 1.2)).normalize(), len * 0.78, r * 0.78, depth - 1);
    };
    for (let i = 0; i < 4; i++) grow([1.1 + (rnd() - 0.5) * 0.3, 0.15, 0.5 + (rnd() - 0.5) * 0.3], V((rnd() - 0.5), 1, (rnd() - 0.5)).normalize(), 0.45, 0.07, 3);
    part('staghorn coral', M(merge(st), mat(0xf28c6b)));
    // The sea fan: a flat net of fine branches standing edge-on to the current.
    const fan = [];
    for (let i = 0; i < 11; i++) {
      const a = -1.1 + (i / 10) * 2.2, pts = [];
      for (let k = 0; k <= 5; k++) pts.push([Math.sin(a) * k * 0.24 + 0.03 * Math.sin(k * 3 + i), 0.2 + Math.cos(a) * k * 0.26, 0]);
      fan.push(tube(pts, 0.018, 12, 4));
    }
    for (let k = 1; k <= 5; k++) {
      const pts = [];
      for (let i = 0; i <= 10; i++) { const a = -1.1 + (i / 10) * 2.2; pts.push([Math.sin(a) * k * 0.24, 0.2 + Math.cos(a) * k * 0.26, 0]); }
      fan.push(tube(pts, 0.012, 20, 4));
    }
    const fm = at(M(merge(fan), mat(0x9b59b6)), -0.1, 0, -1.0);
    fm.rotation.y = 0.3;
    part('sea fan', fm);
    const sp = [];
    [[1.7, -0.7, 0.95], [1.95, -0.45, 0.7], [1.55, -0.35, 1.2]].forEach(([x, z, h]) => {
      sp.push(lathe([[0.001, 0], [0.16, 0], [0.15, h * 0.5], [0.19, h], [0.13, h], [0.11, h * 0.6], [0.001, h * 0.6]], 18).translate(x, 0.1, z));
    });
    part('tube sponges', M(merge(sp), two(mat(0x5dade2))));
    // The anemone: a short column with a crown of waving tentacles; a clownfish among them.
    const an = part('sea anemone', new THREE.Group());
    an.add(at(M(new THREE.CylinderGeometry(0.3, 0.35, 0.3, 24), mat(0xe57fa2)), 0.2, 0.3, 1.1));
    const ten = [];
    for (let i = 0; i < 40; i++) {
      const a = i * 2.4, r = 0.08 + 0.2 * ((i * 7) % 10) / 10, c = Math.cos(a), s = Math.sin(a);
      ten.push(tube([[0.2 + c * r, 0.44, 1.1 + s * r], [0.2 + c * (r + 0.1), 0.62, 1.1 + s * (r + 0.1)], [0.2 + c * (r + 0.18) + 0.05, 0.78, 1.1 + s * (r + 0.18)]], (t) => 0.035 * (1 - 0.5 * t), 8, 5));
    }
    an.add(M(merge(ten), mat(0xf5b7c8)));
    const fish = part('clownfish', new THREE.Group());
    const fb = at(M(new THREE.SphereGeometry(0.14, 18, 12).scale(1.5, 0.9, 0.55), mat(0xf39c12)), 0.55, 0.95, 1.2);
    const stripe = new THREE.TorusGeometry(0.125, 0.022, 6, 20).rotateY(Math.PI / 2).scale(1, 0.95, 0.6);
    fish.add(fb, at(M(stripe, mat(0xf6efe3)), 0.6, 0.95, 1.2), at(M(stripe.clone().scale(1, 0.75, 0.75), mat(0xf6efe3)), 0.42, 0.95, 1.2));
    const tailF = at(M(new THREE.ConeGeometry(0.1, 0.14, 3).rotateZ(Math.PI / 2).scale(1, 1, 0.3), mat(0xe67e22)), 0.3, 0.95, 1.2);
    fish.add(tailF);
    fish.add(at(M(new THREE.SphereGeometry(0.02, 6, 6), mat(0x1e2a38)), 0.74, 0.98, 1.26));
    // Starfish: a five-armed star lying on the sand.
    const star = new THREE.Shape();
    for (let i = 0; i < 10; i++) { const a = (i / 10) * Math.PI * 2, r = i % 2 ? 0.1 : 0.32; star[i ? 'lineTo' : 'moveTo'](Math.cos(a) * r, Math.sin(a) * r); }
    const sf = at(M(new THREE.ExtrudeGeometry(star, { depth: 0.04, bevelEnabled: true, bevelThickness: 0.03, bevelSize: 0.03, bevelSegments: 2 }), mat(0xe74c3c)), -0.3, 0.27, 1.5);
    sf.rotation.x = -Math.PI / 2;
    part('starfish', sf);
    const ur = part('sea urchins', new THREE.Group()), sp2 = [];
    for (const [x, z] of [[0.9, 1.45], [1.25, 1.2]]) {
      ur.add(at(M(new THREE.SphereGeometry(0.12, 12, 8), mat(0x6c3483)), x, 0.25, z));
      for (let i = 0; i < 40; i++) {
        const y = 1 - (2 * (i + 0.5)) / 40, r = Math.sqrt(1 - y * y), a = i * 2.4, d = V(Math.cos(a) * r, Math.abs(y), Math.sin(a) * r);
        const q = new THREE.Quaternion().setFromUnitVectors(V(0, 1, 0), d), e = new THREE.Euler().setFromQuaternion(q);
        sp2.push([x + d.x * 0.2, 0.25 + d.y * 0.2, z + d.z * 0.2, [e.x, e.y, e.z], 1]);
      }
    }
    ur.add(many(new THREE.ConeGeometry(0.012, 0.2, 4), mat(0x8e44ad), sp2));
    const sw = [];
    for (let i = 0; i < 7; i++) {
      const x = -2.0 + (i % 4) * 0.2, z = -0.9 + Math.floor(i / 4) * 0.3, h = 1.1 + rnd() * 0.6, pts = [];
      for (let k = 0; k <= 6; k++) pts.push([x + 0.1 * Math.sin(k * 1.2 + i), 0.15 + (k / 6) * h, z + 0.08 * Math.cos(k + i)]);
      sw.push(tube(pts, (t) => 0.04 * (1 - 0.6 * t), 20, 5));
    }
    part('seaweed', M(merge(sw), mat(0x3f9e4f)));
    return g;
  };
})();
