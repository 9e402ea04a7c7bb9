// The "chromosome" model pack: one duplicated chromosome as seen at metaphase, two sister
// chromatids joined at the centromere, short arms above and long arms below, with bands.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.chromosome = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const arm = (len, r, lean) => {
      const pts = [];
      for (let i = 0; i <= 8; i++) { const t = i / 8; pts.push([lean * t * len + 0.04 * Math.sin(t * 5), t * len, 0.03 * Math.sin(t * 7)]); }
      return tube(pts, (t) => r * (0.55 + 0.45 * Math.sqrt(Math.min(1, Math.sin(Math.PI * (0.08 + 0.86 * t)) * 1.6))), 40, 16);
    };
    const short = new THREE.Group(), long = new THREE.Group();
    part('short arm', short);
    part('long arm', long);
    const pm = mat(0x8e6cc8), qm = mat(0x6c8ed1), band = mat(0xf0c75e), tel = [], bands = [];
    const place = (grp, s, up, len) => {
      const geo = arm(len, 0.3, s * 0.32);
      const m = M(geo, up ? pm : qm);
      m.position.set(s * 0.24, 0, 0);
      if (!up) m.rotation.z = Math.PI, m.scale.x = -1;
      grp.add(m);
      const tip = V(s * 0.24 + s * 0.32 * len, up ? len : -len, 0);
      tel.push([tip.x, tip.y + (up ? -0.02 : 0.02), tip.z]);
      for (let k = 1; k <= (up ? 2 : 4); k++) {
        const f = (k / (up ? 3 : 5)) * 0.9 + 0.08;
        const p = V(s * 0.24 + s * 0.32 * len * f, (up ? 1 : -1) * len * f, 0);
        bands.push([p.x, p.y, p.z, [0, 0, -s * 0.3 * (up ? 1 : -1)], 1]);
      }
    };
    for (const s of [-1, 1]) { place(short, s, true, 1.3); place(long, s, false, 2.2); }
    part('bands', many(new THREE.CylinderGeometry(0.31, 0.31, 0.1, 24), band, bands));
    part('telomeres', many(new THREE.SphereGeometry(0.2, 20, 14), mat(0xe8705f), tel));
    part('centromere', M(new THREE.SphereGeometry(0.36, 28, 20).scale(1.35, 0.7, 0.85), mat(0xd94f8a)));
    const kin = new THREE.Group();
    part('kinetochore', kin);
    for (const s of [-1, 1]) {
      const k = at(M(new THREE.CylinderGeometry(0.17, 0.17, 0.06, 20), mat(0x2ecc71)), 0, 0, s * 0.31);
      k.rotation.x = Math.PI / 2;
      kin.add(k);
    }
    // A loose end unwinds into the chromatin fibre the arms are packed from.
    const fib = [];
    for (let i = 0; i <= 80; i++) {
      const t = i / 80;
      fib.push([0.85 + 0.95 * t + 0.08 * Math.cos(t * 40), -2.05 - 0.5 * t + 0.08 * Math.sin(t * 40), 0.08 * Math.sin(t * 40 + 1)]);
    }
    part('chromatin fibre', M(tube(fib, 0.025, 300, 6), mat(0x6c8ed1)));
    g.position.y = 0.45;
    return g;
  };
})();
