// The "router" model pack: a home Wi-Fi router. Its top cover is drawn see-through to show
// the circuit board with the processor and the radio chips; the antennas at the back send and
// receive Wi-Fi; the internet (WAN) port takes the line from outside and the ethernet ports feed
// wired devices; the status lights show power, internet and Wi-Fi.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.router = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const W = 1.8, D = 1.2, H = 0.3;
    part('case', box(W, 0.1, D, mat(0xe6e8eb), 0, 0.05, 0), box(W, H - 0.1, D, glass(0xdfe6ee, 0.3), 0, 0.2, 0));
    part('circuit board', box(W - 0.2, 0.03, D - 0.2, mat(0x2f8a55), 0, 0.12, 0));
    part('processor chip', box(0.3, 0.04, 0.3, mat(0x4b5563), 0, 0.155, 0), box(0.22, 0.005, 0.22, metal(0xb0b7bf, 0.35), 0, 0.178, 0));
    part('radio chips', box(0.25, 0.06, 0.22, metal(0xc3c9d0, 0.35), -0.5, 0.165, -0.1), box(0.25, 0.06, 0.22, metal(0xc3c9d0, 0.35), 0.5, 0.165, -0.1));
    part('memory chip', box(0.22, 0.03, 0.12, mat(0x3e4652), 0, 0.15, 0.3));
    // Four antennas along the back, hinged and leaning out a little.
    part('antennas', many(new THREE.CylinderGeometry(0.035, 0.045, 1.1, 10), mat(0x6e7884), 4, (i, o) => { const x = -0.75 + i * 0.5; o.position.set(x * 1.05, 0.75, -D / 2 - 0.02); o.rotation.z = -x * 0.25; }),
      many(new THREE.CylinderGeometry(0.05, 0.05, 0.1, 10), mat(0x55606c), 4, (i, o) => { o.position.set(-0.75 + i * 0.5, 0.22, -D / 2 - 0.02); o.rotation.x = Math.PI / 2; }));
    part('status lights', many(new THREE.SphereGeometry(0.022, 8, 6), mat(0x4ce07a, { emissive: 0x1fa040 }), 5, (i, o) => o.position.set(-0.4 + i * 0.2, 0.12, D / 2 + 0.005)));
    // Ports on the back face, between the antennas.
    part('internet port', box(0.13, 0.09, 0.02, mat(0x2f63b0), -0.45, 0.07, -D / 2 - 0.005), box(0.1, 0.06, 0.022, mat(0x2a2f36), -0.45, 0.065, -D / 2 - 0.005));
    part('ethernet ports', many(new THREE.BoxGeometry(0.13, 0.09, 0.02), mat(0xe0b43a), 4, (i, o) => o.position.set(-0.2 + i * 0.16, 0.07, -D / 2 - 0.005)));
    part('power socket', cyl(0.035, 0.035, 0.02, mat(0x4a525c), 0.62, 0.07, -D / 2 - 0.005, Math.PI / 2));
    part('reset button', cyl(0.015, 0.015, 0.02, mat(0xd9483b), 0.75, 0.07, -D / 2 - 0.005, Math.PI / 2));
    part('vents', many(new THREE.BoxGeometry(0.5, 0.005, 0.02), mat(0x9aa3ac), 8, (i, o) => o.position.set(0.45, 0.302, -0.3 + i * 0.08)));
    return g;
  };
})();
