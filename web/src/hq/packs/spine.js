// The "spine" model pack: the human vertebral column from the side and front with its
// natural curves: 7 cervical, 12 thoracic and 5 lumbar vertebrae with the discs between
// them, the sacrum and the coccyx, and the spinal cord in its canal behind the bodies.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.spine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    // Depth of the column's front line at height y (cm): forward in the neck and low back,
    // backward in the chest, sweeping back again at the sacrum.
    const zAt = (y) => y > 57 ? 2 + 1.5 * Math.sin(Math.PI * (70 - y) / 13) : y > 26 ? 2 - 5 * Math.sin(Math.PI * (57 - y) / 31) : 2 + 2.5 * Math.sin(Math.PI * (26 - y) / 18.5);
    const regions = [['cervical vertebrae', 7, 1.4, 0.5, 1.25, 1.4, 0xf2cf6b], ['thoracic vertebrae', 12, 2.0, 0.6, 1.6, 2.1, 0x7fb2e5], ['lumbar vertebrae', 5, 2.8, 0.9, 2.4, 2.8, 0xe57f8f]];
    let y = 71;
    const discs = [];
    const cyl = new THREE.CylinderGeometry(1, 1, 1, 16).scale(1.2, 1, 1);
    const box = new THREE.BoxGeometry(1, 1, 1);
    const ring = new THREE.TorusGeometry(1, 0.32, 8, 16).rotateX(Math.PI / 2);
    for (const [name, n, h, gap, r0, r1, col] of regions) {
      const bodies = [], sp = [], tr = [], ar = [];
      for (let i = 0; i < n; i++) {
        const r = r0 + ((r1 - r0) * i) / Math.max(1, n - 1), yc = y - h / 2;
        const tilt = Math.atan2(zAt(yc + 1) - zAt(yc - 1), 2);
        const z = zAt(yc);
        bodies.push([0, yc, z, [tilt, 0, 0], [r, h, r]]);
        const back = z - r - 0.9 * r;
        ar.push([0, yc, back + 0.2, [tilt, 0, 0], [r * 0.7, 1.2, r * 0.6]]);
        const len = name[0] === 't' ? 3.2 : name[0] === 'c' ? 1.8 : 2.8, drop = name[0] === 't' ? 0.9 : 0.25;
        sp.push([0, yc - len * drop * 0.5, back - len * 0.45, [tilt - drop, 0, 0], [0.5, 0.7, len]]);
        tr.push([0, yc, back + 0.4, [tilt, 0, 0], [name[0] === 'l' ? 7 : name[0] === 'c' ? 4.8 : 5.5, 0.6, 0.7]]);
        y -= h;
        if (y > 8) discs.push([0, y - gap / 2, zAt(y - gap / 2), [tilt, 0, 0], [r * 1.02, gap, r * 1.02]]);
        y -= gap;
      }
      const grp = part(name, new THREE.Group());
      const m = mat(col);
      grp.add(many(cyl, m, bodies), many(box, m, sp), many(box, m, tr), many(ring, m, ar));
    }
    part('intervertebral discs', many(cyl, mat(0x8fd1c8), discs));
    // Sacrum: five fused vertebrae in a wedge curving back; coccyx: the small tail below.
    const sac = [];
    for (let i = 0; i <= 8; i++) { const t = i / 8; sac.push([0, y - t * 10, 1.8 - 5 * t * t]); }
    part('sacrum', M(tube(sac, (t) => 3.3 * (1 - 0.65 * t), 20, 14).scale(1.3, 1, 0.55), mat(0xf29e6d)));
    const cx = [];
    for (let i = 0; i < 4; i++) cx.push([0, y - 10.6 - i * 1.1, -3.5 - i * 0.35, [0, 0, 0], 1 - i * 0.2]);
    part('coccyx', many(new THREE.SphereGeometry(0.75, 12, 8).scale(1.2, 0.9, 0.9), mat(0xc39be0), cx));
    const cord = [];
    for (let yy = 72; yy >= 18; yy -= 6) cord.push([0, yy, zAt(yy) - 2.7 - (yy > 26 && yy < 57 ? 0.3 : 0)]);
    part('spinal cord', M(tube(cord, 0.5, 60, 10), mat(0xf4e285)));
    g.scale.setScalar(0.055);
    g.position.y = -2;
    return g;
  };
})();
