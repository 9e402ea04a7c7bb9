// The "speaker" model pack: a loudspeaker driver with a quarter cut away. The amplifier's
// current flows from the terminals into the voice coil, which sits in the magnetic gap between
// the pole piece and the top plate of the ring magnet; the coil is pushed in and out, moving
// the cone, which the spider and the surround keep centred, and the cone pushes the air.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.speaker = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const two = (c, r = 0.5, m = 0.05) => new THREE.MeshStandardMaterial({ color: c, roughness: r, metalness: m, side: THREE.DoubleSide });
    // Lathe about the driver's axis, which points at the front (+Z); the quarter between +X and +Y
    // is left open.
    const cut = (pts, m, seg = 36) => mesh(new THREE.LatheGeometry(v2(pts), seg, Math.PI, Math.PI * 1.5), m, 0, 0, 0, Math.PI / 2);
    const ring = (r0, r1, y0, y1) => [[r0, y0], [r1, y0], [r1, y1], [r0, y1], [r0, y0]];
    part('magnet', cut(ring(0.38, 0.85, -0.62, -0.3), two(0x6f7782, 0.6)));
    part('pole piece', cut([[0, -0.72], [0.85, -0.72], [0.85, -0.62], [0.25, -0.62], [0.25, -0.12], [0, -0.12]], two(0xa8b0b8, 0.4, 0.4)));
    part('top plate', cut(ring(0.31, 0.85, -0.3, -0.22), two(0xb7bec6, 0.4, 0.4)));
    part('voice coil', cut(ring(0.27, 0.285, -0.28, 0.08), two(0xe9d7a6)), cut(ring(0.285, 0.3, -0.28, -0.12), two(0xd07a35, 0.35, 0.4)));
    const sp = [];
    for (let i = 0; i <= 14; i++) { const t = i / 14; sp.push([0.29 + 0.42 * t, 0.02 + 0.025 * Math.sin(t * Math.PI * 5)]); }
    part('spider', cut(sp, two(0xe8c66a), 48));
    const cone = [];
    for (let i = 0; i <= 10; i++) { const t = i / 10; cone.push([0.29 + 1.0 * t, 0.06 + 0.7 * Math.pow(t, 0.8)]); }
    part('cone', cut(cone, two(0x5477a8, 0.7)));
    const cap = [];
    for (let i = 0; i <= 8; i++) { const a = (i / 8) * Math.PI / 2; cap.push([0.33 * Math.cos(a), 0.12 + 0.14 * Math.sin(a)]); }
    part('dust cap', cut(cap, two(0x3f5f8f, 0.7)));
    const sur = [];
    for (let i = 0; i <= 10; i++) { const a = (i / 10) * Math.PI; sur.push([1.37 - 0.08 * Math.cos(a), 0.76 + 0.08 * Math.sin(a)]); }
    part('surround', cut(sur, two(0x59606a, 0.8)));
    // Basket: the front flange and arms reaching back to the top plate.
    const fr = new THREE.Group();
    fr.add(cut(ring(1.44, 1.6, 0.74, 0.8), two(0x9aa3ac, 0.45, 0.3)));
    const arms = [Math.PI + 0.45, Math.PI + 1.35, Math.PI * 1.5 + 0.75, Math.PI * 2 + 0.4];
    fr.add(struts(arms.map((a) => [[1.48 * Math.sin(a), -1.48 * Math.cos(a), 0.77], [0.8 * Math.sin(a), -0.8 * Math.cos(a), -0.26]]), 0.045, mat(0x9aa3ac), 8));
    part('frame', fr);
    part('terminals', box(0.2, 0.08, 0.16, mat(0xd9483b), -0.95, -0.35, -0.2), tube([[-0.9, -0.3, -0.15], [-0.6, -0.1, 0.1], [-0.3, 0.0, 0.0]], 0.012, metal(0xd07a35, 0.35), 16, 4));
    g.rotation.y = -0.7;
    return g;
  };
})();
