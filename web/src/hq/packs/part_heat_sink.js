// The "part_heat_sink" model pack: a finned heat sink with heat pipes, on the chip it cools.
// Heat passes from the chip through the thermal pad into the base plate; the copper heat pipes
// carry it up into the stack of thin aluminium fins, which hand it to the air. A bracket with
// spring screws presses it down.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_heat_sink = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const al = metal(0xc3cad2, 0.35, 0.45), copper = metal(0xcc7a42, 0.3, 0.5);
    part('chip', box(0.9, 0.06, 0.9, mat(0x2f8050), 0, 0.03, 0), box(0.6, 0.05, 0.6, metal(0xb7bec6, 0.35), 0, 0.085, 0));
    part('thermal pad', box(0.6, 0.02, 0.6, mat(0x9aa8b8), 0, 0.12, 0));
    part('base plate', box(1.5, 0.16, 1.3, copper, 0, 0.21, 0));
    const n = 22;
    part('fins', many(new THREE.BoxGeometry(0.025, 1.3, 1.3), al, n, (i, o) => o.position.set(-0.74 + (i * 1.48) / (n - 1), 1.0, 0)), box(1.5, 0.06, 1.3, al, 0, 0.33, 0));
    // Three U-shaped heat pipes: along the base, up outside the fins, back across through them.
    const hp = new THREE.Group();
    for (const z of [-0.4, 0, 0.4]) {
      for (const [y, dz] of [[1.2, 0], [0.8, 0.12]]) hp.add(tube([[0, 0.24, z], [-0.75, 0.24, z], [-0.9, 0.35, z], [-0.92, 0.6, z], [-0.9, y - 0.1, z + dz], [-0.75, y, z + dz], [0.8, y, z + dz]], 0.045, copper, 40, 8));
    }
    part('heat pipes', hp);
    part('mounting bracket', box(1.9, 0.05, 0.18, mat(0x5f6b78), 0, 0.31, 0.75), box(1.9, 0.05, 0.18, mat(0x5f6b78), 0, 0.31, -0.75));
    const scr = [];
    for (const x of [-0.88, 0.88]) for (const z of [-0.75, 0.75]) scr.push([x, z]);
    part('spring screws', many(new THREE.CylinderGeometry(0.06, 0.06, 0.06, 12), metal(0xd0d5da, 0.3), 4, (i, o) => o.position.set(scr[i][0], 0.42, scr[i][1])),
      tube((() => { const p = []; for (let i = 0; i <= 40; i++) { const a = (i / 40) * Math.PI * 10; p.push([0.88 + 0.05 * Math.cos(a), 0.33 + 0.06 * (i / 40), 0.75 + 0.05 * Math.sin(a)]); } return p; })(), 0.01, metal(0xd0d5da, 0.3), 60, 4));
    part('circuit board', box(2.6, 0.05, 2.0, mat(0x2a6e48), 0, -0.025, 0));
    return g;
  };
})();
