// The "robot_arm" model pack: a six-axis industrial robot arm. Each joint is a motor housing
// at the end of a link: the waist turns on the base, the shoulder lifts the upper arm, the
// elbow bends the forearm, the wrist turns and tilts the gripper, whose two fingers hold a box.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.robot_arm = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const orange = mat(0xf08a24), grey = mat(0x8c96a0), dark = mat(0x4f5a66), motor = metal(0xb9c2cc, 0.35);
    part('base', cyl(0.55, 0.65, 0.25, grey, 0, 0.125, 0), box(1.5, 0.06, 1.5, mat(0x6d7782), 0, 0.03, 0));
    part('waist', cyl(0.42, 0.48, 0.45, orange, 0, 0.48, 0), box(0.5, 0.35, 0.6, orange, 0, 0.85, 0));
    // Shoulder: the motor sits across the joint axis (Z), driving the upper arm.
    const sh = V(0, 1.0, 0);
    part('shoulder', cyl(0.28, 0.28, 0.75, dark, sh.x, sh.y, sh.z, Math.PI / 2), cyl(0.2, 0.2, 0.3, motor, 0, 1.0, -0.5, Math.PI / 2));
    const a1 = -0.35, L1 = 1.35; // upper arm leans back a little
    const el = V(sh.x - Math.sin(a1) * L1, sh.y + Math.cos(a1) * L1, 0);
    const up = new THREE.Group();
    up.add(box(0.34, L1, 0.34, orange, 0, L1 / 2, 0));
    put(up, sh.x, sh.y, 0.12, 0, 0, a1);
    part('upper arm', up);
    part('elbow', cyl(0.22, 0.22, 0.62, dark, el.x, el.y, 0.12, Math.PI / 2));
    // Forearm reaches forward and slightly down to the wrist.
    const L2 = 1.3, a2 = -1.75;
    const fa = new THREE.Group();
    fa.add(box(0.28, L2, 0.28, orange, 0, L2 / 2, 0), cyl(0.17, 0.17, 0.3, motor, 0, 0.05, 0));
    put(fa, el.x, el.y, 0.12, 0, 0, a2);
    part('forearm', fa);
    const wr = V(el.x + Math.sin(-a2) * L2, el.y + Math.cos(a2) * L2, 0.12);
    part('wrist', sph(0.17, dark, wr.x, wr.y, wr.z), cyl(0.13, 0.13, 0.25, grey, wr.x, wr.y - 0.2, wr.z));
    // Gripper: a palm and two parallel fingers, pointing down at a workpiece.
    const gy = wr.y - 0.35;
    part('gripper', box(0.4, 0.08, 0.16, grey, wr.x, gy, wr.z), box(0.05, 0.3, 0.12, dark, wr.x - 0.14, gy - 0.18, wr.z), box(0.05, 0.3, 0.12, dark, wr.x + 0.14, gy - 0.18, wr.z));
    part('workpiece', box(0.22, 0.22, 0.22, mat(0x3f8fd1), wr.x, gy - 0.33 + 0.0, wr.z));
    part('control cable', tube([[0.3, 0.3, -0.3], [0.4, 0.9, -0.45], [0.05, 1.5, -0.3], [el.x, el.y + 0.3, -0.2]], 0.035, mat(0x2f6fb0), 30, 6));
    return g;
  };
})();
