// The "bridge_suspension" model pack: a suspension bridge. Two main cables drape over the
// towers and are tied down in the anchorages at each end; vertical suspender cables hang the
// deck from them, so the deck's weight goes up the suspenders, along the cables, down the towers
// and into the piers and the ground.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bridge_suspension = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const L = 1.4, top = 2.2, deckY = 0.55, A = 2.9, zc = 0.28, red = mat(0xc8553d), cable = mat(0xd8d2c4);
    part('water', box(6.4, 0.04, 2.2, mat(0x3b78b8), 0, -0.02, 0));
    // Towers: two legs with cross beams, on a pier each.
    for (const s of [-1, 1]) {
      const x = s * L;
      part(s < 0 ? 'towers' : 'tower', box(0.1, top, 0.1, red, x, top / 2, -zc), box(0.1, top, 0.1, red, x, top / 2, zc),
        box(0.08, 0.1, 2 * zc, red, x, top - 0.1, 0), box(0.08, 0.1, 2 * zc, red, x, 1.4, 0), box(0.08, 0.08, 2 * zc, red, x, deckY - 0.1, 0));
    }
    // The second tower joins the first as one named part.
    const t2 = g.getObjectByName('tower'); g.remove(t2); g.getObjectByName('towers').add(...t2.children.slice());
    part('piers', box(0.3, 0.35, 0.9, mat(0xa9a398), -L, 0.17, 0), box(0.3, 0.35, 0.9, mat(0xa9a398), L, 0.17, 0));
    part('anchorages', box(0.45, 0.5, 0.9, mat(0xb8b1a4), -A, 0.25, 0), box(0.45, 0.5, 0.9, mat(0xb8b1a4), A, 0.25, 0));
    // Main cables: a parabola between the towers, straight-ish backstays to the anchorages.
    const cy = (x) => (Math.abs(x) <= L ? deckY + 0.12 + (top - deckY - 0.12) * (x / L) ** 2 : top - (top - 0.45) * ((Math.abs(x) - L) / (A - L)) ** 0.8);
    const cp = [];
    for (let i = 0; i <= 60; i++) { const x = -A + (2 * A * i) / 60; cp.push([x, cy(x)]); }
    part('main cables', tube(cp.map(([x, y]) => [x, y, zc]), 0.025, cable, 120, 6), tube(cp.map(([x, y]) => [x, y, -zc]), 0.025, cable, 120, 6));
    const hs = [];
    for (let x = -A + 0.35; x < A - 0.3; x += 0.14) if (Math.abs(Math.abs(x) - L) > 0.06) for (const z of [zc, -zc]) hs.push([[x, deckY, z], [x, cy(x), z]]);
    part('suspender cables', struts(hs, 0.006, cable, 4));
    part('deck', box(2 * A, 0.05, 0.7, mat(0x6c7480), 0, deckY, 0), box(2 * A, 0.012, 0.03, mat(0xf2d04a), 0, deckY + 0.03, 0));
    // Stiffening girders along both edges keep the deck from twisting in the wind.
    const tr = [];
    for (let x = -A; x < A - 0.01; x += 0.14) for (const z of [0.33, -0.33]) tr.push([[x, deckY - 0.12, z], [x + 0.14, deckY, z]], [[x, deckY - 0.12, z], [x + 0.14, deckY - 0.12, z]]);
    part('stiffening truss', struts(tr, 0.01, mat(0x9aa4ae), 4));
    g.scale.setScalar(0.8);
    return g;
  };
})();
