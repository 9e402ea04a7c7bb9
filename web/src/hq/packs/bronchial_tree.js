// The "bronchial_tree" model pack: the airways of the lungs from the front: the trachea with
// its cartilage rings, the carina where it divides, the two main bronchi (the right one
// shorter, wider and steeper), lobar and segmental bronchi, bronchioles and alveoli, inside
// the faint outline of the lungs.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bronchial_tree = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const top = [0, 2.3, 0], fork = [0, 0.62, 0];
    part('trachea', M(tube([top, [0, 1.5, 0.02], fork], 0.22, 24, 16), mat(0xe8a0a0)));
    const rings = [];
    for (let y = 2.2; y > 0.72; y -= 0.13) rings.push([0, y, 0, [Math.PI / 2, 0, -0.94], 1]);
    part('cartilage rings', many(new THREE.TorusGeometry(0.235, 0.035, 6, 20, Math.PI * 1.6), mat(0xf2e2b0), rings));
    part('carina', at(M(new THREE.SphereGeometry(0.13, 16, 12).scale(0.6, 1, 1), mat(0xf2c14e)), 0, 0.5, 0));
    const rMain = [-0.62, 0.12, 0.02], lMain = [0.92, 0.06, -0.02];
    part('right main bronchus', M(tube([fork, [-0.3, 0.4, 0], rMain], 0.17, 16, 14), mat(0xe07a8a)));
    part('left main bronchus', M(tube([fork, [0.45, 0.42, 0], lMain], 0.145, 16, 14), mat(0xd08ad8)));
    // Lobar bronchi: three on the right (upper, middle, lower), two on the left.
    const lobar = [[rMain, [-1.2, 0.55, 0.05]], [rMain, [-1.15, -0.35, 0.3]], [rMain, [-0.9, -0.95, -0.15]], [lMain, [1.45, 0.45, 0]], [lMain, [1.25, -0.85, -0.1]]];
    const lv = [[], [], [], [], []], tips = [];
    const dir = (a, b) => V(b[0] - a[0], b[1] - a[1], b[2] - a[2]).normalize();
    const grow = (a, d, len, r, level) => {
      const b = [a[0] + d.x * len, a[1] + d.y * len, a[2] + d.z * len];
      const m = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.04, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2];
      lv[level].push(tube([a, m, b], (t) => r * (1 - 0.2 * t), 6, 6));
      if (level === 4) { tips.push(b); return; }
      const k = level === 1 ? 3 : 2;
      for (let i = 0; i < k; i++) {
        const nd = d.clone().add(V((rnd() - 0.5) * 1.3, (rnd() - 0.5) * 1.3 - 0.15, (rnd() - 0.5) * 1.3)).normalize();
        grow(b, nd, len * (level > 1 ? 0.62 : 0.7), r * 0.68, level + 1);
      }
    };
    for (const [a, b] of lobar) {
      const d = dir(a, b), len = Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
      lv[0].push(tube([a, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2], b], (t) => 0.11 * (1 - 0.2 * t), 8, 10));
      for (let i = 0; i < 3; i++) grow(b, d.clone().add(V((rnd() - 0.5), (rnd() - 0.5), (rnd() - 0.5))).normalize(), len * 0.7, 0.075, 1);
    }
    part('lobar bronchi', M(merge(lv[0]), mat(0xe8a0a0)));
    part('segmental bronchi', M(merge(lv[1]), mat(0x7fb2e5)));
    part('bronchioles', M(merge(lv[2].concat(lv[3], lv[4])), mat(0x8fd18b)));
    const alv = [];
    for (const p of tips) for (let i = 0; i < 2; i++) alv.push([p[0] + (rnd() - 0.5) * 0.09, p[1] + (rnd() - 0.5) * 0.09, p[2] + (rnd() - 0.5) * 0.09]);
    part('alveoli', many(new THREE.IcosahedronGeometry(0.045, 1), mat(0xf29e6d), alv));
    const lungs = new THREE.Group();
    part('lungs', lungs);
    for (const s of [-1, 1]) {
      const lung = M(ball(8, (v) => {
        v.multiply(V(1.2, 1.75, 1.0));
        if (v.x * s < -0.3) v.x = s * (-0.3 + (v.x * s + 0.3) * 0.3);
        if (v.y > 0) v.x *= 1 - 0.35 * v.y / 1.75;
      }), clear(mat(0xf4b0c0, { opacity: 0.28 })));
      lungs.add(at(lung, s * 1.35, -0.25, 0));
    }
    return g;
  };
})();
