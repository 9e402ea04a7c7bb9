// The "part_switch" model pack: a wall rocker switch with its housing drawn see-through.
// Pressing the rocker swings the spring plunger across the moving contact, a brass seesaw, which
// snaps over to press its silver tip on the fixed contact and close the circuit between the two
// terminals, where the wires are clamped by the terminal screws.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_switch = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const brass = metal(0xd4a64a, 0.35, 0.5), silver = metal(0xdfe3e7, 0.25, 0.5);
    const plate = new THREE.Shape();
    plate.moveTo(-0.75, -0.85); plate.lineTo(0.75, -0.85); plate.lineTo(0.75, 0.85); plate.lineTo(-0.75, 0.85); plate.lineTo(-0.75, -0.85);
    const win = new THREE.Path(); win.moveTo(-0.32, -0.5); win.lineTo(-0.32, 0.5); win.lineTo(0.32, 0.5); win.lineTo(0.32, -0.5); win.lineTo(-0.32, -0.5);
    plate.holes.push(win);
    part('face plate', mesh(new THREE.ExtrudeGeometry(plate, { depth: 0.08, bevelEnabled: true, bevelThickness: 0.02, bevelSize: 0.02, bevelSegments: 2 }), mat(0xece7dc), 0, 0, 0));
    // Rocker: pressed at the top, so it leans with its top half in.
    const rk = new THREE.Group();
    rk.add(box(0.6, 0.96, 0.12, mat(0xf4f0e6), 0, 0, 0), box(0.2, 0.06, 0.01, mat(0xd9483b), 0, -0.3, 0.065));
    part('rocker', put(rk, 0, 0, 0.07, 0.12, 0, 0));
    part('housing', box(1.0, 1.45, 1.2, glass(0xc9d6e2, 0.3), 0, 0, -0.62));
    part('pivot', cyl(0.035, 0.035, 0.8, silver, 0, 0, -0.02, 0, 0, Math.PI / 2));
    // Plunger and spring from the rocker's back to the moving contact.
    const sp = [];
    for (let i = 0; i <= 80; i++) { const t = i / 80, a = t * Math.PI * 14; sp.push([0.05 * Math.cos(a), -0.06 - 0.08 * t + 0.05 * Math.sin(a), -0.08 - 0.35 * t]); }
    part('spring plunger', tube(sp, 0.008, silver, 160, 4), cyl(0.035, 0.035, 0.1, mat(0x6b7682), 0, -0.14, -0.48, Math.PI / 2 - 0.2));
    part('moving contact', box(0.18, 0.85, 0.04, brass, 0, -0.12, -0.6, 0.45, 0, 0), sph(0.05, silver, 0, -0.48, -0.78));
    part('fixed contact', box(0.2, 0.05, 0.3, brass, 0, -0.54, -0.86), cyl(0.05, 0.05, 0.03, silver, 0, -0.51, -0.8));
    part('terminals', box(0.3, 0.22, 0.3, brass, 0, -0.55, -1.08), box(0.3, 0.22, 0.3, brass, 0, 0.45, -1.08), box(0.08, 0.8, 0.04, brass, 0, 0.05, -0.95));
    part('terminal screws', cyl(0.07, 0.07, 0.05, silver, 0, -0.42, -1.08), cyl(0.07, 0.07, 0.05, silver, 0, 0.58, -1.08), cyl(0.03, 0.03, 0.2, silver, 0, -0.5, -1.08), cyl(0.03, 0.03, 0.2, silver, 0, 0.5, -1.08));
    part('wires', tube([[0, -0.55, -1.6], [0, -0.6, -1.3], [0, -0.55, -1.1]], 0.04, mat(0xd9483b), 10, 6), tube([[0, 0.45, -1.6], [0, 0.4, -1.3], [0, 0.45, -1.1]], 0.04, mat(0x3f6fc0), 10, 6));
    g.rotation.y = -0.6;
    return g;
  };
})();
