// The "hand_bones" model pack: the 27 bones of the right hand from the back, with the ends
// of the forearm bones: eight carpals in two rows, five metacarpals, and the phalanges
// (proximal, middle and distal; the thumb has no middle one).
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.hand_bones = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const boneGeo = (r, k) => {
      const pts = [];
      for (let i = 0; i <= 14; i++) {
        const y = i / 14, e = Math.exp(-Math.pow(y / 0.12, 2)) + 0.8 * Math.exp(-Math.pow((1 - y) / 0.12, 2));
        const cap = Math.sqrt(Math.max(0, Math.min(1, Math.min(y, 1 - y) * 14)));
        pts.push([Math.max(0.001, r * (1 + k * e) * cap), y]);
      }
      return lathe(pts, 14);
    };
    const bone = (a, b, r, k = 0.5) => span(boneGeo(r, k), a, b);
    const group = (name, list, col) => part(name, M(merge(list), mat(col)));
    group('radius', [bone([-1.6, -9, 0], [-1.5, -0.9, 0], 1.0, 0.6)], 0xc39be0);
    group('ulna', [bone([1.9, -9, -0.2], [1.7, -1.2, -0.2], 0.75, 0.5)], 0x9fd0c8);
    const carp = [];
    [[-1.8, 0.2, 0.75], [-0.55, 0.35, 0.7], [0.6, 0.3, 0.65], [1.55, 0.15, 0.5], [-2.0, 1.75, 0.65], [-0.9, 1.9, 0.55], [0.2, 1.85, 0.7], [1.35, 1.75, 0.7]].forEach((c, i) =>
      carp.push(ball(3, (v) => v.multiply(V(c[2] * 1.35, c[2] * 1.15, c[2] * 0.9)).applyAxisAngle(V(0, 0, 1), i * 0.4)).translate(c[0], c[1], 0)));
    group('carpals', carp, 0xf2cf6b);
    // Each ray: base point, angle from straight up, bone lengths from metacarpal outwards.
    const rays = [[-2.1, 2.4, -0.62, [4.4, 3.2, 0, 2.4]], [-1.0, 2.7, -0.1, [6.8, 4.0, 2.4, 1.8]], [0.1, 2.8, 0, [6.4, 4.5, 2.8, 2.0]],
      [1.1, 2.7, 0.08, [5.8, 4.2, 2.6, 1.9]], [1.95, 2.5, 0.18, [5.2, 3.5, 1.9, 1.7]]];
    const lists = [[], [], [], []], radii = [0.62, 0.55, 0.48, 0.42];
    for (const [x, y, a, lens] of rays) {
      let p = [x, y, 0];
      const d = [Math.sin(a), Math.cos(a)];
      lens.forEach((l, k) => {
        if (!l) return;
        const q = [p[0] + d[0] * l, p[1] + d[1] * l, 0];
        lists[k].push(bone(p, q, radii[k] * (x < -1.5 ? 1.1 : 1), k === 3 ? 0.3 : 0.5));
        p = [q[0] + d[0] * 0.15, q[1] + d[1] * 0.15, 0];
      });
    }
    group('metacarpals', lists[0], 0x7fb2e5);
    group('proximal phalanges', lists[1], 0x8fd18b);
    group('middle phalanges', lists[2], 0xf29e6d);
    group('distal phalanges', lists[3], 0xe57f8f);
    g.scale.setScalar(0.2);
    g.position.y = -0.5;
    return g;
  };
})();
