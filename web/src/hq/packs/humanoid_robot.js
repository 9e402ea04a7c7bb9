// The "humanoid_robot" model pack: a walking robot of human shape. A head with camera eyes on
// a neck, a torso holding the battery pack, shoulder, elbow, hip and knee joints drawn as
// darker motor housings, and flat feet.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.humanoid_robot = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const shell = mat(0xdfe3e8), joint = mat(0x55606c), accent = mat(0x2f8fd8), pad = mat(0x6c7682);
    part('head', box(0.5, 0.45, 0.45, shell, 0, 3.15, 0), box(0.42, 0.16, 0.05, mat(0x27303a), 0, 3.18, 0.23));
    part('camera eyes', sph(0.05, mat(0x45d0ff, { emissive: 0x1a90c0 }), -0.1, 3.18, 0.26), sph(0.05, mat(0x45d0ff, { emissive: 0x1a90c0 }), 0.1, 3.18, 0.26));
    part('neck', cyl(0.09, 0.11, 0.18, joint, 0, 2.86, 0));
    part('torso', lathe([[0, 1.9], [0.34, 1.92], [0.42, 2.2], [0.5, 2.6], [0.48, 2.78], [0, 2.8]], shell, 24, 0, 0, 0),
      box(0.4, 0.3, 0.08, accent, 0, 2.45, 0.42));
    part('battery pack', box(0.5, 0.55, 0.22, mat(0xf2b33d), 0, 2.4, -0.45));
    // Arms: shoulder joint, upper arm, elbow, forearm, a hand with a thumb and fingers.
    const arm = (s) => {
      const a = new THREE.Group();
      a.add(sph(0.14, joint, 0, 0, 0), cyl(0.09, 0.08, 0.55, shell, 0, -0.34, 0), sph(0.1, joint, 0, -0.66, 0), cyl(0.08, 0.07, 0.5, shell, 0, -0.96, 0.05, -0.15));
      return put(a, s * 0.62, 2.66, 0, 0, 0, s * 0.12);
    };
    part('left arm', arm(1));
    part('right arm', arm(-1));
    const hand = (s) => {
      const h = new THREE.Group();
      h.add(box(0.14, 0.18, 0.08, pad, 0, 0, 0), box(0.12, 0.12, 0.06, pad, 0, -0.14, 0.01), box(0.04, 0.1, 0.05, pad, -s * 0.08, -0.04, 0.04));
      return put(h, s * 0.79, 1.37, 0.14, 0, 0, s * 0.1);
    };
    part('hands', hand(1), hand(-1));
    part('hip', box(0.7, 0.26, 0.36, joint, 0, 1.8, 0));
    const leg = (s) => {
      const l = new THREE.Group();
      l.add(cyl(0.13, 0.11, 0.7, shell, 0, -0.4, 0), sph(0.12, joint, 0, -0.8, 0.02), cyl(0.11, 0.09, 0.68, shell, 0, -1.18, 0), box(0.1, 0.3, 0.05, accent, 0, -1.15, 0.1));
      return put(l, s * 0.22, 1.72, 0);
    };
    part('left leg', leg(1));
    part('right leg', leg(-1));
    part('feet', box(0.24, 0.1, 0.42, pad, 0.22, 0.05, 0.06), box(0.24, 0.1, 0.42, pad, -0.22, 0.05, 0.06), cyl(0.07, 0.07, 0.12, joint, 0.22, 0.14, 0), cyl(0.07, 0.07, 0.12, joint, -0.22, 0.14, 0));
    return g;
  };
})();
