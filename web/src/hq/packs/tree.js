// The "tree" model pack: an apple tree: the roots spreading in the soil below, the trunk,
// the branches forking into a rounded crown of leaves, and the fruits among them.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.tree = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const bark = mat(0x8d6e4a);
    const trunkPts = [[0, -0.1, 0], [0.05, 0.6, 0.02], [-0.04, 1.2, 0], [0, 1.6, 0]];
    part('trunk', M(tube(trunkPts, (t) => 0.2 - 0.08 * t, 24, 14), bark));
    const br = [], tips = [];
    const grow = (a, d, len, r, depth) => {
      const b = [a[0] + d.x * len, a[1] + d.y * len, a[2] + d.z * len];
      const m = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.1, (a[1] + b[1]) / 2 + 0.03, (a[2] + b[2]) / 2 + (rnd() - 0.5) * 0.1];
      br.push(tube([a, m, b], (t) => r * (1 - 0.3 * t), 6, 7));
      if (depth <= 1) tips.push(V(b[0], b[1], b[2]));
      if (depth === 0) return;
      for (let i = 0; i < 3; i++) {
        const nd = d.clone().add(V((rnd() - 0.5) * 1.3, 0.1 + rnd() * 0.6, (rnd() - 0.5) * 1.3)).normalize();
        grow(b, nd, len * 0.74, r * 0.62, depth - 1);
      }
    };
    for (let i = 0; i < 5; i++) {
      const a = (i / 5) * Math.PI * 2 + 0.3;
      grow([0, 1.45, 0], V(Math.cos(a) * 0.75, 0.75, Math.sin(a) * 0.75).normalize(), 0.75, 0.1, 3);
    }
    part('branches', M(merge(br), bark));
    // Leaves gather round the twig ends; two greens so the crown has some depth.
    const sh = new THREE.Shape();
    sh.moveTo(0, 0); sh.quadraticCurveTo(0.05, 0.04, 0.12, 0); sh.quadraticCurveTo(0.05, -0.04, 0, 0);
    const leafGeo = new THREE.ShapeGeometry(sh, 3);
    const lv = [];
    for (const t of tips) for (let k = 0; k < 20; k++)
      lv.push([t.x + (rnd() - 0.5) * 0.6, t.y + (rnd() - 0.4) * 0.5, t.z + (rnd() - 0.5) * 0.6, [rnd() * 6, rnd() * 6, rnd() * 6], 1.6 + rnd() * 0.8]);
    const leaves = part('leaves', many(leafGeo, two(mat(0xffffff)), lv));
    const c1 = new THREE.Color(0x4caf50), c2 = new THREE.Color(0x2e7d32), c3 = new THREE.Color(0x7cb342);
    lv.forEach((_, i) => leaves.setColorAt(i, [c1, c2, c3][i % 3]));
    const fr = [];
    for (let i = 0; i < tips.length; i += 3) { const t = tips[i], o = V(t.x, 0, t.z).normalize().multiplyScalar(0.12); fr.push([t.x + o.x, t.y - 0.12, t.z + o.z]); }
    part('fruits', many(new THREE.SphereGeometry(0.085, 14, 10), mat(0xd32f2f), fr));
    // Roots fan out and down under the soil line at y = 0.
    const rt = [];
    for (let i = 0; i < 7; i++) {
      const a = (i / 7) * Math.PI * 2, l = 0.9 + rnd() * 0.4;
      const c = Math.cos(a), s = Math.sin(a);
      rt.push(tube([[0, 0.05, 0], [c * 0.3, -0.15, s * 0.3], [c * l * 0.7, -0.4, s * l * 0.7], [c * l, -0.65 - rnd() * 0.2, s * l]], (t) => 0.09 * (1 - 0.85 * t), 14, 6));
      rt.push(tube([[c * 0.5, -0.25, s * 0.5], [c * 0.6 + s * 0.2, -0.5, s * 0.6 - c * 0.2], [c * 0.7 + s * 0.35, -0.8, s * 0.7 - c * 0.35]], (t) => 0.03 * (1 - 0.8 * t), 8, 5));
    }
    part('roots', M(merge(rt), mat(0xb08960)));
    part('soil', at(M(new THREE.CylinderGeometry(1.5, 1.5, 0.9, 48), clear(mat(0xa1806a, { opacity: 0.3 }))), 0, -0.45, 0));
    return g;
  };
})();
