// The "heart" model pack: a human heart seen from the front: the two ventricles with the
// apex pointing down to the left, the two atria above them, the aortic arch with its
// branches, the pulmonary trunk, the venae cavae, the pulmonary veins and the coronary
// arteries on the surface. Loaded by the engine on first use of bl.model('heart').
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.heart = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    // A chamber: an egg drawn out to a blunt point, the point turned by `turn` about z.
    const chamber = (sx, sy, sz, taper, turn) => {
      const geo = ball(14, (v) => {
        if (v.y < 0) { const k = 1 + taper * v.y; v.x *= k; v.z *= k; v.y *= 1.25; }
        v.multiply(V(sx, sy, sz));
      });
      return geo.rotateZ(turn);
    };
    const lv = part('left ventricle', M(chamber(0.85, 1.2, 0.8, 0.55, 0.55), mat(0xb23a48)));
    at(lv, 0.35, -0.3, -0.15);
    const rv = part('right ventricle', M(chamber(0.82, 0.95, 0.55, 0.45, 0.45), mat(0xcf5f5c)));
    at(rv, -0.3, -0.1, 0.38);
    // Atria sit above; each has a small ear-like auricle reaching forward.
    const atrium = (name, x, y, z, r, col, ax, ay, az) => {
      const grp = new THREE.Group();
      grp.add(at(M(ball(8, (v) => v.multiplyScalar(r).multiply(V(1, 0.85, 1))), mat(col)), x, y, z));
      const ear = M(ball(6, (v) => { v.multiply(V(0.3, 0.15, 0.2)); v.y += 0.03 * Math.sin(v.x * 12); }), mat(col));
      ear.rotation.z = ax > x ? -0.4 : 0.4;
      grp.add(at(ear, ax, ay, az));
      return part(name, grp);
    };
    atrium('right atrium', -0.85, 0.55, 0.0, 0.58, 0x9a5fa8, -0.45, 0.75, 0.5);
    atrium('left atrium', 0.55, 0.7, -0.5, 0.5, 0xd47a86, 0.8, 0.75, 0.2);
    // The aorta rises from the left ventricle, arches back over the pulmonary trunk and
    // runs down behind the heart; its three branches leave the top of the arch.
    const ao = new THREE.Group();
    part('aorta', ao);
    const red = mat(0xe0413f);
    ao.add(M(tube([[0.05, 0.35, 0], [-0.05, 1.1, 0.05], [0, 1.75, -0.1], [0.45, 2.1, -0.45], [0.85, 1.7, -0.85], [0.9, 0.8, -0.95], [0.9, -0.2, -0.95]], 0.25, 80, 16), red));
    [[-0.05, 1.9, -0.15, -0.35, 2.7, -0.1], [0.25, 2.08, -0.35, 0.3, 2.75, -0.35], [0.55, 2.05, -0.55, 0.75, 2.65, -0.65]].forEach((b) =>
      ao.add(M(tube([[b[0], b[1], b[2]], [(b[0] + b[3]) / 2, (b[1] + b[4]) / 2 + 0.05, (b[2] + b[5]) / 2], [b[3], b[4], b[5]]], (t) => 0.12 - 0.03 * t, 16, 10), red)));
    const pa = new THREE.Group();
    part('pulmonary artery', pa);
    const blue = mat(0x4a6fc0);
    pa.add(M(tube([[-0.2, 0.45, 0.5], [-0.1, 1.1, 0.5], [0.25, 1.5, 0.25], [0.5, 1.55, 0.0]], 0.22, 40, 14), blue));
    pa.add(M(tube([[0.45, 1.55, 0.02], [0.9, 1.55, -0.15], [1.35, 1.45, -0.3]], (t) => 0.16 - 0.04 * t, 20, 12), blue));
    pa.add(M(tube([[0.4, 1.5, -0.05], [0.0, 1.42, -0.5], [-0.7, 1.38, -0.6], [-1.3, 1.32, -0.6]], (t) => 0.15 - 0.04 * t, 30, 12), blue));
    const vc = new THREE.Group();
    part('vena cava', vc);
    const dv = mat(0x3d5a99);
    vc.add(M(tube([[-0.85, 2.35, -0.1], [-0.88, 1.6, -0.05], [-0.86, 0.85, 0]], 0.22, 24, 14), dv));
    vc.add(M(tube([[-0.82, 0.2, -0.3], [-0.8, -0.25, -0.42], [-0.78, -0.7, -0.5]], 0.22, 20, 14), dv));
    const pv = new THREE.Group();
    part('pulmonary veins', pv);
    const pvm = mat(0xe07a8a);
    for (const [sx, sy] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) {
      const a = [0.55 + sx * 0.3, 0.7 + sy * 0.15, -0.75], b = [0.55 + sx * 0.95, 0.7 + sy * 0.3, -0.85];
      pv.add(M(tube([a, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, -0.82], b], 0.1, 10, 10), pvm));
    }
    // Coronary arteries on the surface: the left one down the groove between the
    // ventricles, the right one round the groove below the right atrium.
    const ca = new THREE.Group();
    part('coronary arteries', ca);
    const cm = mat(0xff7a3d);
    ca.add(M(tube([[0.15, 0.45, 0.45], [0.3, 0.0, 0.8], [0.45, -0.6, 0.72], [0.7, -1.25, 0.38], [0.95, -1.6, 0.0]], 0.045, 50, 8), cm));
    ca.add(M(tube([[0.2, 0.45, 0.4], [0.75, 0.35, 0.45], [1.05, -0.1, 0.25], [1.15, -0.6, -0.1]], 0.04, 30, 8), cm));
    ca.add(M(tube([[-0.1, 0.5, 0.5], [-0.55, 0.25, 0.78], [-0.95, -0.1, 0.55], [-1.1, -0.5, 0.1]], 0.045, 40, 8), cm));
    g.rotation.z = -0.1;
    return g;
  };
})();
