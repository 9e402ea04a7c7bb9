// The "dna" model pack: a stretch of the DNA double helix, two sugar-phosphate backbones
// winding round each other with the base pairs (A with T, G with C) as the rungs between.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.dna = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const R = 0.9, rise = 0.3, per = 10, count = 22, h0 = -(count - 1) * rise / 2;
    const angle = (i) => (i / per) * Math.PI * 2;
    // The second strand is offset round the axis, leaving the major and minor grooves.
    const off = Math.PI * 0.78;
    const strand = (s) => {
      const p = [];
      for (let i = -2; i <= count * 4 + 2; i++) {
        const a = angle(i / 4) + s * off;
        p.push([Math.cos(a) * R, h0 + (i / 4) * rise, Math.sin(a) * R]);
      }
      return p;
    };
    const back = new THREE.Group();
    part('sugar-phosphate backbone', back);
    back.add(M(tube(strand(0), 0.1, 300, 10), mat(0x3498db)));
    back.add(M(tube(strand(1), 0.1, 300, 10), mat(0xe67e22)));
    const phos = [];
    // Four bases as four colours; each rung is two half-bars meeting near the axis.
    const kinds = { A: [], T: [], G: [], C: [] }, seq = 'ATGCGTACCGATTGCAGCTAAG';
    const pairOf = { A: 'T', T: 'A', G: 'C', C: 'G' };
    const hb = [];
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    let pair = null;
    for (let i = 0; i < count; i++) {
      const y = h0 + i * rise, a1 = angle(i), a2 = a1 + off;
      const p1 = V(Math.cos(a1) * R, y, Math.sin(a1) * R), p2 = V(Math.cos(a2) * R, y, Math.sin(a2) * R);
      phos.push([p1.x, y, p1.z], [p2.x, y, p2.z]);
      const mid = p1.clone().add(p2).multiplyScalar(0.5);
      const b1 = seq[i], b2 = pairOf[b1];
      const bar = (from, to, list) => {
        const d = to.clone().sub(from);
        q.setFromUnitVectors(V(0, 1, 0), d.clone().normalize()); e.setFromQuaternion(q);
        const c = from.clone().add(to).multiplyScalar(0.5);
        list.push([c.x, c.y, c.z, [e.x, e.y, e.z], [1, d.length(), 1]]);
      };
      const m1 = p1.clone().lerp(mid, 0.93), m2 = p2.clone().lerp(mid, 0.93);
      if (i === 11) pair = [p1, m1, p2, m2, b1, b2];
      else { bar(p1, m1, kinds[b1]); bar(p2, m2, kinds[b2]); }
      bar(m1, m2, hb);
    }
    const rung = new THREE.CylinderGeometry(0.07, 0.07, 1, 10);
    const cols = { A: 0xe74c3c, T: 0xf1c40f, G: 0x2ecc71, C: 0x9b59b6 };
    const names = { A: 'adenine', T: 'thymine', G: 'guanine', C: 'cytosine' };
    // One pair in the middle stands on its own, so it can be pointed at.
    const bp = new THREE.Group();
    part('base pair', bp);
    const single = (from, to, b) => {
      const list = [];
      const d = to.clone().sub(from);
      q.setFromUnitVectors(V(0, 1, 0), d.clone().normalize()); e.setFromQuaternion(q);
      const c = from.clone().add(to).multiplyScalar(0.5);
      const m = M(new THREE.CylinderGeometry(0.09, 0.09, d.length(), 12), mat(cols[b], { emissive: 0x222222 }));
      m.position.copy(c); m.rotation.copy(e);
      bp.add(m);
      return list;
    };
    single(pair[0], pair[1], pair[4]);
    single(pair[2], pair[3], pair[5]);
    for (const b of 'ATGC') part(names[b], many(rung, mat(cols[b]), kinds[b]));
    part('hydrogen bonds', many(new THREE.CylinderGeometry(0.025, 0.025, 1, 6), mat(0xecf0f1), hb));
    part('phosphate groups', many(new THREE.SphereGeometry(0.14, 12, 8), mat(0xf5b7b1), phos));
    g.rotation.x = 0.15;
    return g;
  };
})();
