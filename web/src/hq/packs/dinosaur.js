// The "dinosaur" model pack: a Tyrannosaurus rex walking to the right, body held level and
// balanced by the long tail: the huge head with its teeth, the short neck, the tiny
// two-fingered arms, the powerful hind legs with clawed feet.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.dinosaur = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const skin = mat(0x6f8f4e), belly = mat(0xc9b47e), dark = mat(0x56733c);
    // Neck, body and tail are one closed surface: a ball stretched along the backbone,
    // its thickness at each point along it given by girth(t), t = 0 at the neck.
    const back = new THREE.CatmullRomCurve3([[1.5, 2.9], [1.1, 2.62], [0.6, 2.35], [-0.4, 2.3], [-1.6, 2.2], [-2.6, 1.95], [-3.4, 1.6], [-4.2, 1.3]].map((q) => V(q[0], q[1], 0)));
    const girth = (t) => {
      const base = t < 0.12 ? 0.3 + 0.1 * (t / 0.12) : t < 0.36 ? 0.4 + 0.38 * Math.sin(((t - 0.12) / 0.24) * Math.PI * 0.8) : 0.72 * Math.pow(1 - (t - 0.36) / 0.64, 1.3);
      return base * Math.min(1, Math.sqrt(t / 0.02));
    };
    const c = V(0, 0, 0), d = V(0, 0, 0);
    const skinGeo = ball(26, (v) => {
      const t = Math.min(1, Math.max(0, (1 - v.x) / 2)), rho = Math.hypot(v.y, v.z);
      back.getPointAt(t, c); back.getTangentAt(t, d);
      const G = girth(t) * Math.pow(rho, 0.85), ny = rho > 1e-6 ? v.y / rho : 0, nz = rho > 1e-6 ? v.z / rho : 0;
      const sag = ny < 0 ? 1.12 : 1;
      v.set(c.x - d.y * ny * G * 1.2 * sag, c.y + d.x * ny * G * 1.2 * sag, nz * G * 0.82);
    });
    const [neckG, torso, tailG] = split(skinGeo, 3, (p) => (p.x > 0.95 ? 0 : p.x > -1.1 ? 1 : 2));
    part('neck', M(neckG, skin));
    part('body', M(torso, skin));
    part('tail', M(tailG, dark));
    // The head: a long deep skull with a lower jaw slightly open.
    const head = part('head', new THREE.Group());
    head.add(at(M(ball(10, (v) => {
      v.multiply(V(0.62, 0.3, 0.26));
      if (v.x > 0) v.y *= 1 - 0.3 * v.x; if (v.y > 0.1 && v.x < -0.2) v.z *= 1.3;
    }), skin), 1.85, 3.02, 0));
    const jaw = at(M(ball(8, (v) => { v.multiply(V(0.55, 0.12, 0.22)); }), mat(0x86a35e)), 1.85, 2.72, 0);
    jaw.rotation.z = -0.15;
    head.add(jaw);
    const teeth = [];
    for (const s of [-1, 1]) for (let i = 0; i < 8; i++) {
      const x = 1.5 + i * 0.11;
      teeth.push([x, 2.87, s * (0.2 - i * 0.012), [Math.PI, 0, 0], 1]);
      teeth.push([x - 0.02, 2.82 - i * 0.018, s * (0.18 - i * 0.012), [0, 0, 0], 0.8]);
    }
    part('teeth', many(new THREE.ConeGeometry(0.025, 0.1, 6), mat(0xf2ead2), teeth));
    const eyes = part('eyes', new THREE.Group());
    for (const s of [-1, 1]) eyes.add(at(M(new THREE.SphereGeometry(0.045, 10, 8), mat(0xe8b830)), 1.62, 3.15, s * 0.22));
    // Arms: tiny, two-fingered, held under the chest.
    const arms = part('arms', new THREE.Group());
    for (const s of [-1, 1]) {
      arms.add(M(tube([[0.85, 2.2, s * 0.3], [1.0, 1.95, s * 0.34], [1.2, 1.9, s * 0.32]], 0.06, 10, 8), skin));
      for (const k of [-1, 1]) arms.add(M(tube([[1.2, 1.9, s * 0.32], [1.3, 1.84, s * 0.32 + k * 0.03]], 0.02, 4, 5), belly));
    }
    // Legs: thick thighs, long shins, three forward toes with claws.
    const legs = part('hind legs', new THREE.Group()), claws = [];
    for (const s of [-1, 1]) {
      const hip = [-0.45, 2.0, s * 0.42], knee = [0.05 + (s > 0 ? 0.15 : -0.25), 1.2, s * 0.5], ankle = [-0.45 + (s > 0 ? 0.1 : -0.35), 0.4, s * 0.48], foot = [ankle[0] + 0.25, 0.08, s * 0.48];
      legs.add(M(tube([hip, [(hip[0] + knee[0]) / 2 - 0.1, 1.65, s * 0.48], knee], (t) => 0.42 - 0.2 * t, 16, 14), skin));
      legs.add(M(tube([knee, [(knee[0] + ankle[0]) / 2, 0.8, s * 0.49], ankle], (t) => 0.2 - 0.07 * t, 12, 12), skin));
      legs.add(M(tube([ankle, foot], 0.11, 6, 10), skin));
      legs.add(at(M(new THREE.SphereGeometry(0.34, 16, 12), skin), hip[0], hip[1], hip[2]), at(M(new THREE.SphereGeometry(0.22, 12, 10), skin), knee[0], knee[1], knee[2]), at(M(new THREE.SphereGeometry(0.13, 10, 8), skin), ankle[0], ankle[1], ankle[2]));
      for (let k = -1; k <= 1; k++) {
        const tip = [foot[0] + 0.35, 0.05, s * 0.48 + k * 0.14];
        legs.add(M(tube([foot, [(foot[0] + tip[0]) / 2, 0.07, (foot[2] + tip[2]) / 2], tip], 0.055, 6, 8), skin));
        claws.push([tip[0] + 0.05, 0.05, tip[2], [0, 0, -Math.PI / 2], 1]);
      }
    }
    part('claws', many(new THREE.ConeGeometry(0.04, 0.13, 8), mat(0xe8dcc0), claws));
    g.position.set(1, -1.5, 0);
    return g;
  };
})();
