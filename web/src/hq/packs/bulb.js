// The "bulb" model pack: an incandescent light bulb with a bayonet cap, as fitted in Indian
// homes. Current enters at the cap's two contacts, runs up the lead-in wires through the glass
// stem to the coiled tungsten filament, held by the support wires, which glows white hot in the
// inert gas that fills the glass bulb.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bulb = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const wire = metal(0xb7bcc2, 0.35);
    part('glass bulb', lathe([[0.28, 0], [0.3, 0.25], [0.45, 0.6], [0.7, 1.0], [0.78, 1.35], [0.72, 1.7], [0.5, 1.95], [0.25, 2.05], [0, 2.08]], glass(0xf4f0e4, 0.25), 40));
    part('glass stem', lathe([[0.18, 0.1], [0.16, 0.45], [0.07, 0.7], [0.06, 1.05], [0, 1.1]], glass(0xd8ecf0, 0.45), 20));
    // The filament: a tight coil bowed between the two lead-in wires.
    const pts = [];
    for (let i = 0; i <= 220; i++) {
      const t = i / 220, a = t * Math.PI * 2 * 26, x = -0.28 + 0.56 * t, y = 1.45 + 0.1 * Math.sin(Math.PI * t);
      pts.push([x, y + 0.025 * Math.cos(a), 0.025 * Math.sin(a)]);
    }
    part('filament', tube(pts, 0.006, mat(0xfff1b0, { emissive: 0xffb830 }), 440, 4));
    part('lead-in wires', tube([[-0.05, 0.05, 0], [-0.08, 0.7, 0], [-0.28, 1.45, 0]], 0.01, wire, 20, 5), tube([[0.05, 0.05, 0], [0.08, 0.7, 0], [0.28, 1.45, 0]], 0.01, wire, 20, 5));
    part('support wires', tube([[0, 1.1, 0], [0, 1.35, 0], [-0.1, 1.53, 0]], 0.006, wire, 12, 4), tube([[0, 1.1, 0], [0, 1.35, 0], [0.12, 1.53, 0]], 0.006, wire, 12, 4), cyl(0.02, 0.02, 0.4, wire, 0, 1.2, 0));
    part('inert gas', sph(0.62, glass(0xffe9b0, 0.12), 0, 1.35, 0));
    // Bayonet cap: a brass cylinder with two locking pins and two contacts in its insulated end.
    part('cap', cyl(0.3, 0.3, 0.45, metal(0xc9a24a, 0.35, 0.45), 0, -0.2, 0), cyl(0.32, 0.3, 0.05, metal(0xc9a24a, 0.35, 0.45), 0, 0.03, 0));
    part('bayonet pins', cyl(0.035, 0.035, 0.72, metal(0xc9a24a, 0.35, 0.45), 0, -0.18, 0, 0, 0, Math.PI / 2));
    part('insulation', cyl(0.27, 0.24, 0.06, mat(0x40454c), 0, -0.45, 0));
    part('contacts', cyl(0.05, 0.05, 0.04, metal(0xd7c07a, 0.3), -0.1, -0.49, 0), cyl(0.05, 0.05, 0.04, metal(0xd7c07a, 0.3), 0.1, -0.49, 0));
    return g;
  };
})();
