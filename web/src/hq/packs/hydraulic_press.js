// The "hydraulic_press" model pack: a four-column hydraulic press. The pump pushes oil from the
// tank through the hose into the main cylinder, drawn see-through so the piston shows; the
// piston drives the ram and upper die down on the workpiece lying on the lower die and the bed.
// Pressure on a small pump piston becomes a large force on the big one.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.hydraulic_press = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const frameM = mat(0x3f7cc4), steel = metal(0xc5ccd3, 0.3), oil = mat(0xe0a82e, { opacity: 0.75 });
    part('bed', box(1.6, 0.35, 1.1, frameM, 0, 0.175, 0));
    part('columns', many(new THREE.CylinderGeometry(0.07, 0.07, 2.3, 16), steel, 4, (i, o) => o.position.set(i % 2 ? 0.62 : -0.62, 1.5, i < 2 ? 0.38 : -0.38)));
    part('crown', box(1.6, 0.32, 1.1, frameM, 0, 2.6, 0));
    // Main cylinder on the crown, with the piston and oil above it inside.
    part('main cylinder', cyl(0.32, 0.32, 1.0, glass(0xb7c7d6, 0.3), 0, 3.2, 0), cyl(0.36, 0.36, 0.08, steel, 0, 3.72, 0));
    part('hydraulic oil', cyl(0.3, 0.3, 0.55, oil, 0, 3.42, 0));
    part('piston', cyl(0.3, 0.3, 0.14, mat(0xd04a3a), 0, 3.07, 0), cyl(0.12, 0.12, 1.2, steel, 0, 2.4, 0));
    part('ram', box(1.3, 0.2, 0.9, mat(0x5a92d0), 0, 1.75, 0), many(new THREE.CylinderGeometry(0.1, 0.1, 0.22, 14), mat(0x8fa0b0), 4, (i, o) => o.position.set(i % 2 ? 0.62 : -0.62, 1.75, i < 2 ? 0.38 : -0.38)));
    part('upper die', box(0.6, 0.15, 0.5, mat(0x8e99a4), 0, 1.58, 0));
    part('lower die', box(0.7, 0.12, 0.6, mat(0x8e99a4), 0, 0.41, 0));
    part('workpiece', cyl(0.22, 0.22, 0.18, mat(0xe06a2a, { emissive: 0x401000 }), 0, 0.56, 0));
    // Power unit beside the press: oil tank, motor-driven pump, gauge and hoses.
    part('oil tank', box(0.7, 0.5, 0.6, mat(0x6b8f5a), 1.55, 0.25, 0));
    part('hydraulic pump', cyl(0.14, 0.14, 0.4, mat(0xc9b037), 1.45, 0.72, 0, 0, 0, Math.PI / 2), cyl(0.1, 0.1, 0.2, steel, 1.72, 0.72, 0, 0, 0, Math.PI / 2));
    part('pressure gauge', cyl(0.12, 0.12, 0.05, mat(0xf2f2ec), 1.25, 1.1, 0.1, Math.PI / 2), cyl(0.03, 0.03, 0.2, steel, 1.25, 0.92, 0.05));
    part('hoses', tube([[1.25, 0.8, 0], [1.25, 2.2, 0.2], [0.8, 3.6, 0.2], [0.33, 3.6, 0]], 0.04, mat(0x36404a), 40, 8),
      tube([[1.6, 0.8, -0.15], [1.4, 2.0, -0.3], [0.7, 2.95, -0.2], [0.33, 2.95, 0]], 0.035, mat(0x4a5866), 40, 8));
    return g;
  };
})();
