// The "mushroom" model pack: a fly agaric, the red-capped toadstool with white scales: the
// cap, the gills under it, the ring on the stem, the stem rising from its volva, and the
// threads of mycelium spreading in the ground.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.mushroom = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const H = 1.9;
    // The cap: a dome from the rim to the top, then back under itself to the stem.
    const capPts = [];
    for (let i = 0; i <= 16; i++) { const a = (i / 16) * Math.PI / 2; capPts.push([1.25 * Math.cos(a), H + 0.62 * Math.sin(a)]); }
    capPts.reverse();
    capPts.push([1.22, H - 0.06], [0.9, H - 0.04], [0.2, H + 0.05]);
    capPts[0][0] = 0.001;
    part('cap', M(lathe(capPts, 48), two(mat(0xd7263d))));
    const warts = [];
    for (let i = 0; i < 70; i++) {
      const y = 1 - (i + 0.5) / 70 * 0.85, r = Math.sqrt(1 - y * y), a = i * 2.39996;
      const x = Math.cos(a) * r, z = Math.sin(a) * r;
      warts.push([x * 1.25, H + y * 0.62 + 0.01, z * 1.25, [0, 0, 0], 0.6 + 0.6 * ((i * 7) % 5) / 5]);
    }
    part('scales', many(new THREE.SphereGeometry(0.06, 8, 6).scale(1, 0.45, 1), mat(0xf3ead8), warts));
    // Gills: thin plates radiating under the cap from the stem to the rim.
    const gl = [];
    for (let i = 0; i < 64; i++) {
      const a = (i / 64) * Math.PI * 2, r0 = i % 2 ? 0.55 : 0.25, r1 = 1.15, c = (r0 + r1) / 2;
      gl.push([Math.cos(a) * c, H - 0.06, Math.sin(a) * c, [0, -a, 0], [r1 - r0, 1, 1]]);
    }
    part('gills', many(new THREE.BoxGeometry(1, 0.13, 0.012), mat(0xf0dcc0), gl));
    part('stem', M(lathe([[0.001, 0.05], [0.33, 0.08], [0.38, 0.25], [0.26, 0.6], [0.21, 1.2], [0.19, H - 0.05], [0.001, H - 0.05]], 32), mat(0xeadcb8)));
    part('ring', M(lathe([[0.2, H - 0.45], [0.3, H - 0.55], [0.42, H - 0.78], [0.4, H - 0.82], [0.26, H - 0.6], [0.21, H - 0.55]], 36), two(mat(0xf3e7c7))));
    part('volva', M(lathe([[0.3, 0.0], [0.45, 0.06], [0.48, 0.2], [0.42, 0.33], [0.38, 0.3], [0.39, 0.12], [0.3, 0.05]], 32), two(mat(0xd9c39a))));
    const my = [];
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2 + rnd() * 0.3, l = 0.9 + rnd() * 0.9, c = Math.cos(a), s = Math.sin(a);
      my.push(tube([[c * 0.2, 0.02, s * 0.2], [c * l * 0.4 + s * 0.1, -0.12, s * l * 0.4 - c * 0.1], [c * l * 0.75 - s * 0.1, -0.2, s * l * 0.75 + c * 0.1], [c * l, -0.3, s * l]], 0.014, 16, 4));
    }
    part('mycelium', M(merge(my), mat(0xe2d3b3)));
    part('soil', at(M(new THREE.CylinderGeometry(1.9, 1.9, 0.4, 48), clear(mat(0x7a5a45, { opacity: 0.35 }))), 0, -0.2, 0));
    g.position.y = -1;
    return g;
  };
})();
