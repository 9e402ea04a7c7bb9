// The "shark" model pack: a great white shark swimming to the right: the torpedo-shaped
// body, dark above and pale below, the pointed snout, the mouth beneath it, the eyes and
// five gill slits, its fins (the tall dorsal fin, the pectoral, pelvic and anal fins, the
// second dorsal fin) and the crescent tail, with the lateral line along its side.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.shark = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const L = 2.1;
    const prof = (u) => 0.66 * Math.pow(Math.max(0, 1 - u * u), 0.55) * (0.62 + 0.38 * u);
    const geo = ball(28, (v) => {
      const u = v.x, r = prof(u);
      v.set(u * L, v.y * r * 1.05 - 0.04 * u, v.z * r * 0.82);
    });
    const [snoutG, upperG, bellyG] = split(geo, 3, (c) => (c.x > 1.45 ? 0 : c.y < -0.12 + 0.02 * c.x ? 2 : 1));
    part('snout', M(snoutG, mat(0x8da4b8)));
    const body = part('body', new THREE.Group());
    body.add(M(upperG, mat(0x6f8aa3)), M(bellyG, mat(0xd9d6cc)));
    const fin = (pts, t = 0.05) => {
      const sp = new THREE.SplineCurve(pts.map((q) => new THREE.Vector2(q[0], q[1])));
      const sh = new THREE.Shape(sp.getPoints(30));
      return new THREE.ExtrudeGeometry(sh, { depth: t, bevelEnabled: true, bevelThickness: 0.015, bevelSize: 0.015, bevelSegments: 1, curveSegments: 6 }).translate(0, 0, -t / 2);
    };
    const finM = mat(0x64809a);
    part('dorsal fin', M(fin([[0.55, 0.3], [0.3, 0.75], [0.05, 1.05], [-0.15, 1.02], [-0.2, 0.6], [-0.35, 0.28]], 0.07), finM));
    part('second dorsal fin', M(fin([[-1.15, 0.18], [-1.3, 0.36], [-1.4, 0.36], [-1.42, 0.15]], 0.03), finM));
    const pair = (name, pts, x, y, z, rx, ry) => {
      const grp = part(name, new THREE.Group());
      for (const s of [-1, 1]) {
        const f = M(fin(pts, 0.04), finM);
        f.rotation.set(s * rx, s * ry, 0);
        grp.add(at(f, x, y, s * z));
      }
      return grp;
    };
    pair('pectoral fins', [[0.35, 0], [-0.2, -0.55], [-0.45, -0.85], [-0.55, -0.8], [-0.3, -0.2], [-0.25, 0]], 0.75, -0.18, 0.24, -1.0, 0.2);
    pair('pelvic fins', [[0.15, 0], [-0.15, -0.22], [-0.3, -0.25], [-0.2, 0]], -0.75, -0.22, 0.1, -0.6, 0.2);
    part('anal fin', M(fin([[-1.2, -0.12], [-1.35, -0.32], [-1.45, -0.3], [-1.45, -0.1]], 0.03), finM));
    part('caudal fin', M(fin([[-1.85, 0.06], [-2.25, 0.55], [-2.55, 0.95], [-2.62, 0.88], [-2.35, 0.2], [-2.3, -0.05], [-2.55, -0.75], [-2.48, -0.8], [-2.1, -0.3], [-1.85, -0.06]], 0.05), finM));
    const eyes = part('eyes', new THREE.Group());
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.045, 12, 8), mat(0x2a3038)), 1.62, 0.1, s * 0.2));
    const mouth = [];
    for (let i = 0; i <= 12; i++) { const a = -1.3 + (i / 12) * 2.6; mouth.push([1.48 + 0.16 * Math.cos(a), -0.2 - 0.02 * Math.cos(a), 0.24 * Math.sin(a)]); }
    part('mouth', M(tube(mouth, 0.025, 30, 6), mat(0xa84a4a)));
    const gills = [];
    for (const s of [-1, 1]) for (let i = 0; i < 5; i++) {
      const x = 1.32 - i * 0.09, r = prof(x / L);
      gills.push([x, -0.02, s * r * 0.8, [0, 0, 0.15], [1, 1, 1]]);
    }
    part('gill slits', many(new THREE.BoxGeometry(0.018, 0.3, 0.03), mat(0x3d4f60), gills));
    const line = (s) => {
      const pts = [];
      for (let i = 0; i <= 20; i++) { const x = 1.35 - (i / 20) * 3.1, r = prof(x / L); pts.push([x, 0.08 - 0.04 * x / L, s * r * 0.8]); }
      return tube(pts, 0.012, 40, 4);
    };
    part('lateral line', M(merge([line(-1), line(1)]), mat(0xbfd3e0)));
    g.rotation.y = -0.25;
    return g;
  };
})();
