// The "bridge_truss" model pack: a steel Pratt truss bridge of one span. Triangles carry the
// load: the top chord is squeezed, the bottom chord is stretched, vertical posts and diagonals
// pass the deck's load to the bearings on the abutments at each end; bracing across the top
// keeps the two trusses square.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bridge_truss = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const L = 4.2, H = 0.8, W = 0.9, n = 8, p = L / n, x0 = -L / 2, y0 = 0.5;
    const top = [], bot = [], vert = [], diag = [], brace = [];
    for (const z of [W / 2, -W / 2]) {
      for (let i = 0; i < n; i++) {
        const a = x0 + i * p, b = a + p;
        bot.push([[a, y0, z], [b, y0, z]]);
        if (i > 0 && i < n - 1) top.push([[a, y0 + H, z], [b, y0 + H, z]]);
        // Pratt: diagonals slope down toward the middle.
        if (i === 0) top.push([[a, y0, z], [b, y0 + H, z]]);
        else if (i === n - 1) top.push([[a, y0 + H, z], [b, y0, z]]);
        else if (i < n / 2) diag.push([[a, y0 + H, z], [b, y0, z]]);
        else diag.push([[a, y0, z], [b, y0 + H, z]]);
        if (i > 0) vert.push([[a, y0, z], [a, y0 + H, z]]);
      }
    }
    for (let i = 1; i < n; i++) {
      const a = x0 + i * p;
      brace.push([[a, y0 + H, W / 2], [a, y0 + H, -W / 2]]);
      if (i < n - 1) brace.push([[a, y0 + H, W / 2], [a + p, y0 + H, -W / 2]], [[a, y0 + H, -W / 2], [a + p, y0 + H, W / 2]]);
    }
    part('top chord', struts(top, 0.045, mat(0xb8503a), 8));
    part('bottom chord', struts(bot, 0.045, mat(0x9a4332), 8));
    part('vertical posts', struts(vert, 0.028, mat(0xd98a3a), 6));
    part('diagonals', struts(diag, 0.026, mat(0xe3b548), 6));
    part('top bracing', struts(brace, 0.015, mat(0x9aa4ae), 5));
    part('floor beams', many(new THREE.BoxGeometry(0.06, 0.08, W + 0.05), mat(0x7a8591), n + 1, (i, o) => o.position.set(x0 + i * p, y0 - 0.02, 0)));
    part('deck', box(L, 0.05, W - 0.08, mat(0x707780), 0, y0 + 0.04, 0), many(new THREE.BoxGeometry(0.2, 0.005, 0.03), mat(0xf1f1e6), 10, (i, o) => o.position.set(x0 + 0.2 + i * 0.42, y0 + 0.07, 0)));
    part('bearings', many(new THREE.BoxGeometry(0.14, 0.07, 0.14), mat(0x5b6470), 4, (i, o) => o.position.set(i % 2 ? L / 2 : -L / 2, y0 - 0.08, i < 2 ? W / 2 : -W / 2)));
    part('abutments', box(0.5, 0.65, 1.3, mat(0xb5ada0), -L / 2 - 0.1, y0 - 0.44, 0), box(0.5, 0.65, 1.3, mat(0xb5ada0), L / 2 + 0.1, y0 - 0.44, 0));
    part('river', box(L - 0.4, 0.03, 1.6, mat(0x3b78b8), 0, -0.08, 0));
    return g;
  };
})();
