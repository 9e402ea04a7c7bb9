// The "butterfly" model pack: a monarch butterfly seen from above with its wings open: the
// forewings and hindwings with their dark veins and bordered edges, and the body in three
// parts (head with compound eyes, antennae and coiled proboscis, thorax with six legs,
// abdomen).
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.butterfly = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const wingShape = (pts) => {
      const sp = new THREE.SplineCurve(pts.map((q) => new THREE.Vector2(q[0], q[1])).concat([new THREE.Vector2(pts[0][0], pts[0][1])]));
      return new THREE.Shape(sp.getPoints(60));
    };
    const fore = [[0.08, 0.32], [0.7, 0.95], [1.45, 1.38], [1.95, 1.35], [1.75, 0.8], [1.4, 0.3], [0.7, 0.08], [0.12, 0.05]];
    const hind = [[0.1, 0.02], [0.8, 0.02], [1.35, -0.2], [1.3, -0.7], [0.95, -1.15], [0.45, -1.25], [0.12, -0.4]];
    const veinsOf = (pts, n) => {
      const out = [];
      for (let i = 1; i < n; i++) {
        const k = Math.floor((i / n) * (pts.length - 1)), q = pts[k], b = pts[0];
        out.push(tube([[b[0], b[1], 0.012], [(b[0] + q[0]) / 2, (b[1] + q[1]) / 2 + 0.05, 0.012], [q[0] * 0.95, q[1] * 0.95, 0.012]], 0.014, 10, 4));
      }
      return out;
    };
    const wingSet = (name, pts, col, nv) => {
      const grp = new THREE.Group();
      part(name, grp);
      const sh = wingShape(pts), border = mat(0x5a3a22), veinM = mat(0x4a3020), face = two(mat(col));
      for (const s of [-1, 1]) {
        const w = new THREE.Group();
        w.add(M(new THREE.ShapeGeometry(sh, 40), face));
        const rim = M(new THREE.ShapeGeometry(sh, 40), two(border));
        rim.scale.setScalar(1.06);
        rim.position.set(-0.04, pts[0][1] * -0.06, -0.01);
        w.add(rim, M(merge(veinsOf(pts, nv)), veinM));
        const dots = [];
        for (let i = 2; i < pts.length - 1; i++) {
          const a = pts[i], b = pts[i + 1];
          for (let k = 0; k < 3; k++) { const t = k / 3; dots.push([(a[0] + (b[0] - a[0]) * t) * 1.03 - 0.02, (a[1] + (b[1] - a[1]) * t) * 1.03, 0.005]); }
        }
        w.add(many(new THREE.CircleGeometry(0.03, 8), mat(0xf5e6c8), dots));
        w.scale.x = s;
        w.rotation.y = s * -0.28;
        grp.add(w);
      }
      return grp;
    };
    wingSet('forewings', fore, 0xf0821e, 7);
    wingSet('hindwings', hind, 0xf7a23c, 6);
    const bodyM = mat(0x6b5545);
    part('head', at(M(new THREE.SphereGeometry(0.1, 16, 12), bodyM), 0, 0.58, 0.04));
    const eyes = new THREE.Group();
    part('compound eyes', eyes);
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.055, 12, 10), mat(0x4f7f9f)), s * 0.07, 0.61, 0.07));
    part('thorax', at(M(new THREE.SphereGeometry(0.14, 18, 12).scale(1, 1.7, 1), bodyM), 0, 0.25, 0.04));
    part('abdomen', at(M(new THREE.CapsuleGeometry(0.085, 0.8, 6, 12), mat(0x7d6350)), 0, -0.45, 0.04));
    const ant = [];
    for (const s of [-1, 1]) {
      ant.push(tube([[s * 0.04, 0.66, 0.06], [s * 0.15, 0.95, 0.08], [s * 0.33, 1.25, 0.1]], 0.012, 12, 4));
      ant.push(new THREE.SphereGeometry(0.03, 8, 6).scale(1, 1.6, 1).translate(s * 0.34, 1.27, 0.1));
    }
    part('antennae', M(merge(ant), bodyM));
    const pro = [];
    for (let i = 0; i <= 30; i++) { const a = (i / 30) * Math.PI * 3.5, r = 0.06 * (1 - i / 40); pro.push([0, 0.5 - r * Math.cos(a), 0.16 + r * Math.sin(a)]); }
    part('proboscis', M(tube(pro, 0.01, 40, 4), mat(0xc9a06a)));
    const legs = [];
    for (const s of [-1, 1]) for (let k = 0; k < 3; k++) {
      const y = 0.36 - k * 0.12;
      legs.push(tube([[s * 0.08, y, 0.1], [s * 0.25, y + 0.05 - k * 0.04, 0.16], [s * 0.35, y - 0.1 - k * 0.08, 0.12]], 0.012, 10, 4));
    }
    part('legs', M(merge(legs), bodyM));
    return g;
  };
})();
