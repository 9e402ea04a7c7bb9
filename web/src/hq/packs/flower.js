// The "flower" model pack: a five-petalled flower (like a wild rose) opened to show its
// parts: petals and sepals, the stamens (filaments carrying anthers), the pistil (stigma,
// style and ovary) on the receptacle, and the stem with its leaves.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.flower = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const head = new THREE.Group();
    g.add(head);
    head.rotation.x = 0.55;
    head.position.y = 0.4;
    // A petal: a curved blade pointing along +x, cupped upwards towards its tip.
    const blade = (L, W, cup, shape) => {
      const geo = new THREE.PlaneGeometry(1, 1, 10, 8), p = geo.attributes.position;
      for (let i = 0; i < p.count; i++) {
        const u = p.getX(i), v = p.getY(i) + 0.5, w = W * shape(v);
        p.setXYZ(i, v * L, cup * v * v + 0.25 * u * u * W, u * w);
      }
      geo.computeVertexNormals();
      return geo;
    };
    // Obovate: narrow at the base, widest near the rounded tip.
    const petal = blade(1.15, 1.05, 0.35, (v) => 0.12 + 0.88 * (v < 0.72 ? Math.sin((Math.PI / 2) * (v / 0.72)) : Math.sqrt(Math.max(0, 1 - Math.pow((v - 0.72) / 0.28, 2)))));
    const ring = (n, off, y) => Array.from({ length: n }, (_, i) => [0, y, 0, [0, off + (i / n) * Math.PI * 2, 0]]);
    part('petals', many(petal, two(mat(0xe84a7f)), ring(5, 0, 0.06)), head);
    const sepal = blade(0.7, 0.28, -0.2, (v) => Math.sin(Math.PI * Math.pow(v, 0.6)));
    part('sepals', many(sepal, two(mat(0x4f9a3a)), ring(5, Math.PI / 5, -0.02)), head);
    part('receptacle', at(M(new THREE.SphereGeometry(0.2, 20, 14).scale(1, 0.6, 1), mat(0x7cb342)), 0, -0.04, 0), head);
    part('ovary', at(M(new THREE.SphereGeometry(0.13, 18, 12).scale(1, 1.2, 1), mat(0xc0ca33)), 0, 0.14, 0), head);
    part('style', at(M(new THREE.CylinderGeometry(0.03, 0.04, 0.4, 10), mat(0xaed581)), 0, 0.45, 0), head);
    part('stigma', at(M(ball(3, (v) => { v.multiplyScalar(0.08); v.y *= 0.6; v.x *= 1 + 0.3 * Math.cos(v.z * 60); }), mat(0xff8f00)), 0, 0.67, 0), head);
    // Stamens: a ring of filaments bending outwards, each tipped with an anther.
    const fil = [], anth = [];
    for (let i = 0; i < 16; i++) {
      const a = (i / 16) * Math.PI * 2 + 0.1, r0 = 0.16, r1 = 0.36 + 0.05 * (i % 2), h = 0.42 + 0.06 * (i % 3);
      const c = Math.cos(a), s = Math.sin(a);
      fil.push(tube([[c * r0, 0.08, s * r0], [c * (r0 + r1) * 0.45, h * 0.6, s * (r0 + r1) * 0.45], [c * r1, h, s * r1]], 0.012, 8, 5));
      anth.push([c * r1, h + 0.03, s * r1, [0, -a, 0.3], 1]);
    }
    part('filaments', M(merge(fil), mat(0xf0e68c)), head);
    part('anthers', many(new THREE.CapsuleGeometry(0.03, 0.05, 3, 8).rotateX(Math.PI / 2), mat(0xfbc02d), anth), head);
    part('stem', M(tube([[0, 0.35, 0], [0, -0.6, -0.15], [0.1, -1.6, -0.2], [0, -2.6, 0]], 0.06, 30, 8), mat(0x558b2f)));
    const leaf = (L) => {
      const sh = new THREE.Shape();
      sh.moveTo(0, 0); sh.quadraticCurveTo(L * 0.35, L * 0.28, L, 0); sh.quadraticCurveTo(L * 0.35, -L * 0.28, 0, 0);
      const geo = new THREE.ShapeGeometry(sh, 10), p = geo.attributes.position;
      for (let i = 0; i < p.count; i++) p.setZ(i, -0.3 * Math.pow(p.getX(i) / L, 2) * L + 0.5 * Math.abs(p.getY(i)));
      geo.computeVertexNormals();
      return geo;
    };
    const leaves = new THREE.Group();
    part('leaves', leaves, g);
    [[0.1, -1.2, -0.18, 0.5, 0.9], [-0.05, -1.9, -0.15, Math.PI - 0.4, 0.8]].forEach(([x, y, z, a, L]) => {
      const l = at(M(leaf(L), two(mat(0x689f38))), x, y, z);
      l.rotation.set(-Math.PI / 2 + 0.5, 0, a);
      leaves.add(l);
    });
    return g;
  };
})();
