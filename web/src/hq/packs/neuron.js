// The "neuron" model pack: a motor neuron laid out left to right, from the branching
// dendrites and the cell body through the myelinated axon to the axon terminals.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.neuron = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const soma = mat(0xb06fc4), somaSkin = clear(mat(0xb06fc4, { opacity: 0.72 })), dend = mat(0x9d62b8), myel = mat(0xf0d27a), axonM = mat(0x8a5fb0);
    const body = part('cell body', M(ball(12, (v) => {
      const k = 1 + 0.12 * Math.sin(v.x * 5 + 1) * Math.sin(v.y * 4) + 0.08 * Math.cos(v.z * 6);
      v.multiplyScalar(0.55 * k).multiply(V(1.05, 0.9, 0.85));
    }), somaSkin));
    at(body, -1.9, 0, 0);
    part('nucleus', at(M(new THREE.SphereGeometry(0.2, 20, 14), mat(0x5b3f9e)), -1.95, 0.05, 0.12));
    // Dendrites: tapered branches that fork twice, reaching out all round except the axon's side.
    const dg = [];
    const branch = (a, dir, len, r, depth) => {
      const b = [a[0] + dir.x * len, a[1] + dir.y * len, a[2] + dir.z * len];
      const mid = [(a[0] + b[0]) / 2 + (rnd() - 0.5) * 0.15 * len, (a[1] + b[1]) / 2 + (rnd() - 0.5) * 0.15 * len, (a[2] + b[2]) / 2];
      dg.push(tube([a, mid, b], (t) => r * (1 - 0.55 * t), 8, 6));
      if (depth > 0) for (let k = 0; k < 2; k++) {
        const d = dir.clone().add(V((rnd() - 0.5) * 1.1, (rnd() - 0.5) * 1.1, (rnd() - 0.5) * 0.8)).normalize();
        branch(b, d, len * 0.7, r * 0.5, depth - 1);
      }
    };
    for (let i = 0; i < 7; i++) {
      const a = Math.PI * 0.35 + (i / 6) * Math.PI * 1.3;
      const d = V(Math.cos(a), Math.sin(a), (rnd() - 0.5) * 0.6).normalize();
      branch([-1.9 + d.x * 0.4, d.y * 0.4, d.z * 0.4], d, 0.55, 0.09, 2);
    }
    part('dendrites', M(merge(dg), dend));
    const hill = part('axon hillock', M(new THREE.CylinderGeometry(0.07, 0.22, 0.4, 16), soma));
    hill.rotation.z = -Math.PI / 2;
    at(hill, -1.25, 0, 0);
    // The axon runs to the right with a slight wave; myelin segments sit on it with gaps.
    const path = [];
    for (let i = 0; i <= 8; i++) path.push([-1.1 + i * 0.42, 0.12 * Math.sin(i * 0.9), 0]);
    const curve = new THREE.CatmullRomCurve3(path.map((q) => V(q[0], q[1], q[2])));
    part('axon', M(tube(path, 0.065, 80, 10), axonM));
    const segs = [], nodes = [];
    const cap = new THREE.CapsuleGeometry(0.15, 0.3, 4, 14);
    const ring = new THREE.TorusGeometry(0.08, 0.025, 8, 16);
    const q = new THREE.Quaternion(), e = new THREE.Euler();
    for (let i = 0; i < 6; i++) {
      const t = 0.1 + i * 0.14;
      const p = curve.getPointAt(t), d = curve.getTangentAt(t);
      q.setFromUnitVectors(V(0, 1, 0), d); e.setFromQuaternion(q);
      segs.push([p.x, p.y, p.z, [e.x, e.y, e.z]]);
      const t2 = t + 0.07, p2 = curve.getPointAt(t2), d2 = curve.getTangentAt(t2);
      q.setFromUnitVectors(V(0, 0, 1), d2); e.setFromQuaternion(q);
      if (i < 5) nodes.push([p2.x, p2.y, p2.z, [e.x, e.y, e.z]]);
    }
    part('myelin sheath', many(cap, myel, segs));
    part('nodes of Ranvier', many(ring, mat(0xe05a5a), nodes));
    // Axon terminals fan out at the far end, each ending in a synaptic knob.
    const end = path[path.length - 1], tg = [], knobs = [];
    for (let i = 0; i < 6; i++) {
      const a = -0.9 + i * 0.36, l = 0.45 + rnd() * 0.2;
      const b = [end[0] + Math.cos(a) * l, end[1] + Math.sin(a) * l, (rnd() - 0.5) * 0.3];
      const m = [end[0] + Math.cos(a) * l * 0.5 - 0.05, end[1] + Math.sin(a) * l * 0.45, b[2] / 2];
      tg.push(tube([end, m, b], (t) => 0.05 * (1 - 0.4 * t), 10, 6));
      knobs.push([b[0], b[1], b[2]]);
    }
    part('axon terminals', M(merge(tg), axonM));
    part('synaptic knobs', many(new THREE.SphereGeometry(0.1, 14, 10), mat(0xf08a4b), knobs));
    const nucleolus = at(M(new THREE.SphereGeometry(0.07, 12, 8), mat(0xe06d8f)), -1.92, 0.09, 0.28);
    g.add(nucleolus);
    return g;
  };
})();
