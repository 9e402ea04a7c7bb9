// The "sewing_machine" model pack: a household sewing machine. Thread runs from the spool over
// the tension dial and the take-up lever to the needle; as the needle goes down through the
// needle plate, the bobbin below hooks its thread into a lock stitch, and the feed dogs move the
// cloth under the presser foot. The handwheel on the right turns it all.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.sewing_machine = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const body = mat(0xe8dcc0), trim = mat(0xb0463c), chrome = metal(0xc8cdd3, 0.3);
    part('bed', box(1.9, 0.16, 0.75, body, 0, 0.08, 0));
    // Pillar and arm: a C shape in profile, the arm over the bed, the head at the left.
    part('arm', box(0.35, 0.85, 0.4, body, 0.62, 0.58, -0.1), box(1.35, 0.3, 0.38, body, 0.0, 1.0, -0.1), box(0.42, 0.5, 0.42, body, -0.62, 0.95, -0.08),
      box(1.3, 0.05, 0.39, trim, 0.05, 0.92, -0.1));
    part('needle bar', cyl(0.025, 0.025, 0.3, chrome, -0.72, 0.58, 0.05));
    part('needle', cyl(0.008, 0.004, 0.18, metal(0xe8ecef, 0.25), -0.72, 0.36, 0.05));
    part('presser foot', cyl(0.018, 0.018, 0.3, chrome, -0.64, 0.55, 0.05), box(0.12, 0.025, 0.14, chrome, -0.66, 0.2, 0.07));
    part('needle plate', box(0.3, 0.01, 0.24, metal(0xd0d5da, 0.3), -0.72, 0.165, 0.05));
    part('feed dogs', many(new THREE.BoxGeometry(0.015, 0.015, 0.1), mat(0x6b7580), 3, (i, o) => o.position.set(-0.76 + i * 0.04, 0.175, 0.05)));
    part('bobbin', cyl(0.07, 0.07, 0.05, mat(0x4f8fd0), -0.72, 0.1, 0.05), cyl(0.08, 0.08, 0.01, chrome, -0.72, 0.125, 0.05));
    // Thread: from the spool, through the tension dial, up to the take-up lever, down to the needle.
    part('spool pin', cyl(0.012, 0.012, 0.25, chrome, 0.25, 1.25, -0.1));
    part('thread spool', cyl(0.07, 0.07, 0.14, mat(0xd9435a), 0.25, 1.24, -0.1), cyl(0.085, 0.085, 0.02, mat(0xf0e8d8), 0.25, 1.32, -0.1), cyl(0.085, 0.085, 0.02, mat(0xf0e8d8), 0.25, 1.16, -0.1));
    part('tension dial', cyl(0.07, 0.07, 0.06, chrome, -0.55, 0.95, 0.14, Math.PI / 2), cyl(0.04, 0.04, 0.03, trim, -0.55, 0.95, 0.18, Math.PI / 2));
    part('take-up lever', box(0.04, 0.16, 0.03, chrome, -0.68, 1.12, 0.15), box(0.1, 0.025, 0.03, chrome, -0.65, 1.2, 0.15));
    part('thread', tube([[0.25, 1.3, -0.1], [-0.3, 1.3, 0.12], [-0.55, 1.0, 0.18], [-0.66, 1.2, 0.17], [-0.72, 0.75, 0.11], [-0.72, 0.3, 0.06]], 0.006, mat(0xd9435a), 60, 4));
    part('handwheel', cyl(0.28, 0.28, 0.08, chrome, 0.84, 0.95, -0.1, 0, 0, Math.PI / 2), cyl(0.22, 0.22, 0.09, mat(0x8b939c), 0.85, 0.95, -0.1, 0, 0, Math.PI / 2));
    part('stitch regulator', cyl(0.06, 0.06, 0.05, trim, 0.6, 0.5, 0.12, Math.PI / 2));
    return g;
  };
})();
