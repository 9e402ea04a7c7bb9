// The "skeleton" model pack: the adult human skeleton standing in the anatomical position
// (palms forward), built to a 175 cm body: skull, spine, rib cage and sternum, shoulder
// girdle, arm and hand bones, pelvis, leg and foot bones.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.skeleton = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const bm = (c) => mat(c);
    // A long bone from a to b (cm): a shaft with rounded, wider ends.
    const boneGeo = (r, k) => {
      const pts = [];
      for (let i = 0; i <= 16; i++) {
        const y = i / 16, e = Math.exp(-Math.pow(y / 0.09, 2)) + Math.exp(-Math.pow((1 - y) / 0.09, 2));
        const cap = Math.sqrt(Math.max(0, Math.min(1, Math.min(y, 1 - y) * 30)));
        pts.push([Math.max(0.001, r * (1 + k * e) * cap), y]);
      }
      return lathe(pts, 12);
    };
    const bone = (a, b, r, k = 0.7) => span(boneGeo(r, k), a, b);
    const both = (f) => [-1, 1].map(f).flat();
    const limb = (name, list, col) => part(name, M(merge(list), bm(col)));
    // Skull: a vault, the face with its orbits, and the jaw.
    // Skull: the vault as a distance from its centre in each direction, with the face
    // pushed forward below it and the orbits and nose opening pressed in; then the jaw.
    const hole = (d, cx, cy, cz, w) => Math.exp(-(Math.pow(d.x - cx, 2) + Math.pow(d.y - cy, 2) + Math.pow(d.z - cz, 2)) / (w * w));
    const dip = (d) => Math.max(hole(d, 0.31, -0.2, 0.92, 0.21), hole(d, -0.31, -0.2, 0.92, 0.21), hole(d, 0, -0.5, 0.84, 0.11) * (d.y < -0.4 ? 1 : 0.4));
    const vault = ball(24, (v) => {
      const d = v.clone();
      let r = 1 / Math.sqrt(Math.pow(d.x / 0.72, 2) + Math.pow(d.y / 0.84, 2) + Math.pow(d.z / 0.95, 2));
      r += 0.5 * Math.exp(-Math.pow(d.x / 0.42, 4)) * Math.exp(-Math.pow((d.y + 0.72) / 0.32, 2)) * Math.max(0, d.z);
      if (d.y < -0.35 && d.z < 0.3) r *= 0.86 + 0.14 * Math.exp(-Math.pow((d.y + 0.35) / 0.3, 2));
      r -= 0.32 * dip(d);
      v.copy(d).multiplyScalar(r);
    });
    const [boneG, holeG] = split(vault, 2, (c) => (dip(c.clone().normalize()) > 0.45 ? 1 : 0));
    const sk = new THREE.Group();
    part('skull', sk);
    const jaw = [];
    for (const s of [-1, 1]) jaw.push(tube([[s * 0.5, -0.22, -0.1], [s * 0.49, -0.55, -0.08], [s * 0.45, -0.8, 0.02], [s * 0.32, -0.9, 0.35], [0, -0.95, 0.62]], (t) => 0.08 + 0.03 * t, 20, 8));
    sk.add(M(boneG, bm(0xeadfc8)), M(holeG, bm(0x6b4a3a)), M(merge(jaw), bm(0xe3d6ba)));
    sk.scale.setScalar(10.5);
    sk.position.set(0, 160, 0.5);
    // Spine: the vertebrae along the S-curve of the back.
    const sp = (y) => {
      const z = y > 135 ? -3 - (150 - y) * 0.1 : y > 100 ? -4.5 - 3.5 * Math.sin(((135 - y) / 35) * Math.PI) : -4.5 + 2 * Math.sin(((100 - y) / 14) * Math.PI);
      return z;
    };
    const vert = [], spines = [];
    for (let i = 0; i < 24; i++) {
      const y = 152 - i * 2.7, r = 1.1 + i * 0.055;
      vert.push([0, y, sp(y), [0, 0, 0], [r, 1, r]]);
      spines.push([0, y - 0.5, sp(y) - r - 1.2, [-0.6, 0, 0], [1, 1, 1]]);
    }
    const spn = new THREE.Group();
    part('spine', spn);
    spn.add(many(new THREE.CylinderGeometry(1, 1, 2, 12), bm(0xe8c87a), vert));
    spn.add(many(new THREE.BoxGeometry(0.8, 0.9, 2.6), bm(0xe8c87a), spines));
    // Ribs: twelve pairs curving from the spine round to the front.
    const ribs = [];
    for (let i = 0; i < 12; i++) {
      const yb = 136 - i * 2.55, w = 7 + 9.5 * Math.sin(Math.min(1, (i + 1) / 8) * Math.PI / 2) - (i > 8 ? (i - 8) * 1.2 : 0), d = 6.5 + Math.min(i, 6) * 0.45;
      const end = i < 7 ? Math.PI - 0.25 : i < 10 ? Math.PI - 0.5 : Math.PI * 0.6;
      for (const s of [-1, 1]) {
        const pts = [];
        for (let k = 0; k <= 10; k++) {
          const t = 0.1 + (k / 10) * (end - 0.1), yy = yb - (t / Math.PI) * (5 + i * 0.4);
          pts.push([s * w * Math.sin(t), yy, 0.5 - d * Math.cos(t)]);
        }
        ribs.push(tube(pts, 0.7, 24, 6));
      }
    }
    limb('rib cage', ribs, 0xf0e0b8);
    limb('sternum', [new THREE.CylinderGeometry(1.6, 1.2, 19, 10).scale(1, 1, 0.35).translate(0, 125, 7.5), new THREE.ConeGeometry(0.7, 3, 8).rotateX(Math.PI).translate(0, 114, 7.3)], 0xf2b880);
    limb('clavicles', both((s) => [tube([[s * 2, 138, 6.5], [s * 8, 139.5, 6], [s * 13, 140.5, 2], [s * 17, 141.5, -2]], 0.7, 16, 8)]), 0x9fd0a0);
    const scap = [];
    for (const s of [-1, 1]) {
      const sh = new THREE.Shape();
      sh.moveTo(s * 7, 139); sh.lineTo(s * 16, 140); sh.lineTo(s * 10, 121); sh.closePath();
      scap.push(new THREE.ExtrudeGeometry(sh, { depth: 0.8, bevelEnabled: false }).translate(0, 0, -10.5));
    }
    g.add(M(merge(scap), bm(0xd9c9a3)));
    limb('humerus', both((s) => [bone([s * 18, 139, -2], [s * 21, 111, -2], 1.2)]), 0x8fb8e0);
    limb('radius and ulna', both((s) => [bone([s * 22.2, 110, -1], [s * 25, 86, 1.5], 0.8), bone([s * 19.6, 112, -3], [s * 22, 86, -0.5], 0.75)]), 0xb9a3e0);
    // Hands: wrist bones, then five rays of metacarpals and finger bones hanging down.
    const hand = [];
    for (const s of [-1, 1]) {
      hand.push(new THREE.SphereGeometry(2.2, 12, 8).scale(1.2, 0.7, 0.5).translate(s * 23.5, 84, 0.5));
      for (let f = 0; f < 5; f++) {
        const x = s * (21 + f * 1.1), len = [5, 7, 7.4, 7, 6][f], top = 82.5;
        if (f === 4) { hand.push(bone([s * 25.5, 83, 1], [s * 28, 78, 3], 0.45), bone([s * 28, 78, 3], [s * 29, 74, 4], 0.4)); continue; }
        hand.push(bone([x, top, 0.5], [x - s * 0.3, top - len * 0.9, 0.8], 0.42), bone([x - s * 0.3, top - len * 0.9, 0.8], [x - s * 0.4, top - len * 1.6, 1.2], 0.35), bone([x - s * 0.4, top - len * 1.6, 1.2], [x - s * 0.45, top - len * 2.1, 1.6], 0.3));
      }
    }
    limb('hand bones', hand, 0xf2a3a3);
    // Pelvis: a basin open at the front (the flared hip bones), the sacrum behind and the
    // pubic arch in front, with a socket for each thigh bone.
    const pel = [];
    pel.push(lathe([[6.5, 84], [8, 88], [10.5, 93], [13, 98], [13.5, 101]], 28, 0.85, Math.PI * 2 - 1.7).scale(1, 1, 0.55).translate(0, 0, -1.5));
    for (const s of [-1, 1]) {
      pel.push(tube([[s * 9, 90, 0.5], [s * 7, 85, 3], [s * 4, 83, 4], [s * 0.8, 84, 5]], 1.3, 16, 8));
      pel.push(tube([[s * 9, 89, -1], [s * 8.5, 83, 0], [s * 6, 81.5, 2.5], [s * 4, 83, 4]], 1.2, 16, 8));
      pel.push(new THREE.TorusGeometry(1.9, 0.6, 8, 16).rotateY(Math.PI / 2).translate(s * 9.6, 91, -0.5));
    }
    pel.push(new THREE.ConeGeometry(5, 13, 3).rotateX(Math.PI).scale(1, 1, 0.4).translate(0, 88, -6.5));
    part('pelvis', M(merge(pel), two(bm(0xf2cf6b))));
    limb('femur', both((s) => [bone([s * 12, 89, -1], [s * 9.5, 50, 0], 1.45, 0.6), bone([s * 12.2, 89.5, -1], [s * 7.8, 92, -1], 1.2, 0.9)]), 0x7fc8a9);
    g.add(M(merge(both((s) => [new THREE.SphereGeometry(2, 12, 8).scale(1, 1.1, 0.6).translate(s * 9.5, 49, 3.5)])), bm(0xd9c9a3)));
    limb('tibia and fibula', both((s) => [bone([s * 9.3, 47.5, 0], [s * 8.8, 9, 0], 1.4, 0.6), bone([s * 12.2, 46, -1.5], [s * 11.6, 8, -1.5], 0.6, 0.8)]), 0xe6a06a);
    const foot = [];
    for (const s of [-1, 1]) {
      foot.push(new THREE.SphereGeometry(2.6, 12, 8).scale(1, 0.8, 1.4).translate(s * 9.5, 4, -1.5));
      for (let t = 0; t < 5; t++) {
        const x = s * (7.3 + t * 1.3), l = 7 - t * 0.6;
        foot.push(bone([s * 9.5, 4, 1.5], [x, 1.5, 2 + l], 0.5), bone([x, 1.5, 2 + l], [x + s * 0.2, 0.8, 4.5 + l], 0.4));
      }
    }
    limb('foot bones', foot, 0xc2a37a);
    g.scale.setScalar(0.025);
    return g;
  };
})();
