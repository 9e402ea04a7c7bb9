// The "virus" model pack: an enveloped virus cut open, with spike proteins on its envelope,
// the matrix layer under it and the capsid holding the coiled RNA genome.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.virus = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const R = 1.5;
    // Fibonacci points cover the sphere evenly.
    const pts = (n) => {
      const out = [];
      for (let i = 0; i < n; i++) {
        const y = 1 - (2 * (i + 0.5)) / n, r = Math.sqrt(1 - y * y), a = i * 2.39996;
        out.push(V(Math.cos(a) * r, y, Math.sin(a) * r));
      }
      return out;
    };
    // The open wedge faces the viewer: directions with x > 0 and z > 0 are left out.
    const open = (d) => d.x > 0.05 && d.z > 0.05;
    const shell = (r, m) => M(new THREE.SphereGeometry(r, 48, 32, Math.PI, Math.PI * 1.5), two(m));
    part('envelope', shell(R, mat(0xd98c5f)));
    part('matrix protein layer', shell(R * 0.9, mat(0xe8c170)));
    const spikes = new THREE.Group(), stalks = [], heads = [], mps = [];
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    for (const d of pts(70)) {
      if (open(d)) continue;
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      const rot = [e.x, e.y, e.z];
      stalks.push([d.x * (R + 0.2), d.y * (R + 0.2), d.z * (R + 0.2), rot]);
      heads.push([d.x * (R + 0.45), d.y * (R + 0.45), d.z * (R + 0.45), rot]);
    }
    spikes.add(many(new THREE.CylinderGeometry(0.05, 0.07, 0.42, 8), mat(0xc0392b), stalks));
    spikes.add(many(new THREE.SphereGeometry(0.17, 12, 8), mat(0xe74c3c), heads));
    part('spike proteins', spikes);
    for (const d of pts(160)) {
      if (open(d)) continue;
      mps.push([d.x * R, d.y * R, d.z * R, [0, 0, 0], 1]);
    }
    part('membrane proteins', many(new THREE.IcosahedronGeometry(0.06, 0), mat(0x5dade2), mps));
    const cap = part('capsid', M(new THREE.IcosahedronGeometry(0.85, 1), clear(mat(0x48c9b0, { opacity: 0.55 }))));
    cap.material.flatShading = true;
    // The genome: one strand coiled inside the capsid.
    const coil = [];
    for (let i = 0; i <= 120; i++) {
      const t = i / 120, a = t * Math.PI * 14;
      const r = 0.55 * Math.sin(t * Math.PI) + 0.05;
      coil.push([Math.cos(a) * r, (t - 0.5) * 1.2, Math.sin(a) * r]);
    }
    part('RNA genome', M(tube(coil, 0.04, 360, 6), mat(0xf4d03f)));
    return g;
  };
})();
