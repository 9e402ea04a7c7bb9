// The "laptop" model pack: a laptop computer, open. The lid holds the display with the webcam
// above it and turns on the hinges; the base holds the keyboard, the touchpad, the speaker
// grilles and the ports along its sides.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.laptop = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const al = mat(0xb9c0c8), keyM = mat(0x3c434c), W = 2.6, D = 1.8;
    part('base', box(W, 0.1, D, al, 0, 0.05, 0));
    // Keyboard: rows of keys and a long space bar.
    const cols = 14, rows = 5, kw = 0.14;
    part('keyboard', many(new THREE.BoxGeometry(kw, 0.025, kw), keyM, cols * rows, (i, o) => o.position.set(-0.98 + (i % cols) * 0.151, 0.112, -0.62 + Math.floor(i / cols) * 0.151)),
      box(0.8, 0.025, kw, keyM, 0, 0.112, 0.14), box(1.08, 0.025, kw, keyM, 0.72, 0.112, 0.14), box(1.08, 0.025, kw, keyM, -0.72, 0.112, 0.14));
    part('touchpad', box(0.85, 0.01, 0.5, mat(0xa6adb6), 0, 0.105, 0.55));
    part('speaker grilles', many(new THREE.CylinderGeometry(0.008, 0.008, 0.01, 4), mat(0x6c747e), 60, (i, o) => o.position.set((i < 30 ? -1 : 1) * (1.18 + (i % 3) * 0.03), 0.105, -0.7 + (Math.floor(i / 3) % 10) * 0.1)));
    part('ports', box(0.01, 0.04, 0.14, mat(0x3c434c), W / 2 + 0.002, 0.05, -0.3), box(0.01, 0.04, 0.14, mat(0x3c434c), W / 2 + 0.002, 0.05, -0.1), box(0.01, 0.04, 0.09, mat(0x3c434c), -W / 2 - 0.002, 0.05, -0.2));
    part('hinges', cyl(0.05, 0.05, 0.35, mat(0x7d858f), -0.8, 0.12, -D / 2 + 0.03, 0, 0, Math.PI / 2), cyl(0.05, 0.05, 0.35, mat(0x7d858f), 0.8, 0.12, -D / 2 + 0.03, 0, 0, Math.PI / 2));
    // Lid: tilted back about the hinge line, the display on its inside face.
    const lid = new THREE.Group();
    lid.add(box(W, D * 0.95, 0.07, al, 0, D * 0.475, 0));
    const scr = new THREE.Group();
    scr.add(box(W - 0.16, D * 0.95 - 0.22, 0.01, mat(0x2d5fa8, { emissive: 0x183a70 }), 0, 0, 0));
    scr.add(box(0.9, 0.55, 0.005, mat(0xe8edf2, { emissive: 0x40454a }), -0.35, 0.15, 0.008), box(0.7, 0.4, 0.005, mat(0xf2b84a, { emissive: 0x4a3000 }), 0.5, -0.15, 0.008));
    scr.add(box(W - 0.16, 0.08, 0.005, mat(0x9fb4c8), 0, -(D * 0.95 - 0.22) / 2 + 0.04, 0.008));
    const disp = put(scr, 0, D * 0.475 - 0.02, 0.04);
    const cam = sph(0.02, mat(0x2a2f36), 0, D * 0.95 - 0.05, 0.04);
    put(lid, 0, 0.12, -D / 2 + 0.03, -0.3, 0, 0);
    g.add(lid);
    const dsp = new THREE.Group(); dsp.name = 'display'; dsp.add(disp); lid.add(dsp);
    const wc = new THREE.Group(); wc.name = 'webcam'; wc.add(cam, cyl(0.04, 0.04, 0.005, mat(0x5a6470), 0, D * 0.95 - 0.05, 0.036, Math.PI / 2)); lid.add(wc);
    lid.name = 'lid';
    return g;
  };
})();
