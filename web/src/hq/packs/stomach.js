// The "stomach" model pack: the human stomach from the front, a J-shaped bag from the
// oesophagus and cardia past the domed fundus and the body to the antrum, the pylorus and
// the start of the duodenum, with its greater and lesser curvatures marked.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.stomach = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const P = [[0.5, 1.32], [0.78, 0.95], [0.8, 0.35], [0.62, -0.3], [0.3, -0.75], [-0.2, -0.92], [-0.62, -0.72], [-0.88, -0.36]];
    const curve = new THREE.CatmullRomCurve3(P.map((q) => V(q[0], q[1], 0)));
    const R = (t) => (t < 0.14 ? 0.64 : 0.64 - 0.44 * Math.pow((t - 0.14) / 0.86, 1.4));
    const piece = (t0, t1, n) => {
      const pts = [];
      for (let i = 0; i <= 8; i++) { const p = curve.getPointAt(t0 + ((t1 - t0) * i) / 8); pts.push([p.x, p.y, p.z]); }
      return tube(pts, (u) => R(t0 + u * (t1 - t0)), n, 28);
    };
    const fp = curve.getPointAt(0.1);
    part('fundus', at(M(new THREE.SphereGeometry(0.63, 32, 24), mat(0xe5737f)), fp.x - 0.04, fp.y + 0.02, 0));
    part('body', M(piece(0.12, 0.62, 44), mat(0xf09c9c)));
    part('pyloric antrum', M(piece(0.62, 0.94, 30), mat(0xe8a67a)));
    part('oesophagus', M(tube([[-0.15, 2.4, -0.1], [-0.1, 1.8, -0.05], [0.05, 1.3, 0], [0.22, 0.95, 0]], 0.15, 30, 14), mat(0xd98a6c)));
    const card = part('cardia', M(new THREE.TorusGeometry(0.17, 0.05, 10, 24), mat(0xf2c14e)));
    at(card, 0.2, 1.0, 0);
    card.rotation.set(Math.PI / 2, 0, 0.5);
    // The pyloric sphincter: a ring of muscle where the stomach empties into the duodenum.
    const endP = curve.getPointAt(0.965), endT = curve.getTangentAt(0.965);
    const pyl = part('pylorus', M(new THREE.TorusGeometry(0.2, 0.07, 12, 28), mat(0x9b6bd6)));
    pyl.position.copy(endP);
    pyl.quaternion.setFromUnitVectors(V(0, 0, 1), endT);
    part('duodenum', M(tube([[-0.82, -0.38, 0], [-1.1, -0.22, 0], [-1.42, -0.45, 0.05], [-1.45, -1.05, 0.05], [-1.1, -1.4, 0.05], [-0.6, -1.4, 0]], 0.17, 50, 14), mat(0xe8c16a)));
    // The curvatures: the lines along the outer and inner edge of the bend.
    const side = (s) => {
      const pts = [];
      for (let i = 0; i <= 40; i++) {
        const t = 0.06 + (i / 40) * 0.88, p = curve.getPointAt(t), d = curve.getTangentAt(t);
        const n = V(d.y * s, -d.x * s, 0);
        pts.push([p.x + n.x * (R(t) + 0.015), p.y + n.y * (R(t) + 0.015), 0.1]);
      }
      return pts;
    };
    const len = (pts) => pts.reduce((a, q, i) => (i ? a + Math.hypot(q[0] - pts[i - 1][0], q[1] - pts[i - 1][1]) : 0), 0);
    const a = side(1), b = side(-1);
    const [outer, inner] = len(a) > len(b) ? [a, b] : [b, a];
    part('greater curvature', M(tube(outer, 0.035, 80, 6), mat(0x4fb38a)));
    part('lesser curvature', M(tube(inner, 0.035, 60, 6), mat(0x5d8fe0)));
    return g;
  };
})();
