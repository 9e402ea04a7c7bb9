// The "bicycle" model pack: a road bicycle side on, front towards +Z. A diamond frame (top,
// down and seat tubes, chain and seat stays), the fork and handlebar up front, the saddle on
// its post, and the drive: pedals on cranks turn the chainring, the chain turns the rear
// sprocket on the back wheel. Rim brakes sit on the fork and the seat stays.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.bicycle = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.5, 0.35);
    const V = (z, y, x = 0) => new THREE.Vector3(x, y, z); // side-view coordinates: z along, y up
    const rod = kit.rodOf(12);
    const m4 = new THREE.Matrix4();
    const WR = 0.68;
    const RA = V(-1.0, WR), FA = V(1.02, WR), BB = V(-0.33, 0.58);
    const ST = V(-0.55, 1.58), HT = V(0.7, 1.55), HB = V(0.76, 1.33);

    const wheel = (name, c) => {
      const w = new THREE.Group();
      w.add(new THREE.Mesh(new THREE.TorusGeometry(WR - 0.03, 0.03, 10, 48).rotateY(Math.PI / 2), mat(0x5c5f66)));
      w.add(new THREE.Mesh(new THREE.TorusGeometry(WR - 0.075, 0.018, 6, 48).rotateY(Math.PI / 2), metal(0xc9ccd1)));
      const spoke = new THREE.CylinderGeometry(0.004, 0.004, WR - 0.1, 4);
      spoke.translate(0, (WR - 0.1) / 2, 0);
      const sp = new THREE.InstancedMesh(spoke, metal(0xdee2e6), 28);
      for (let i = 0; i < 28; i++) {
        m4.makeRotationX((i / 28) * Math.PI * 2);
        m4.setPosition((i % 2 ? 1 : -1) * 0.02, 0, 0);
        sp.setMatrixAt(i, m4);
      }
      w.add(sp);
      w.add(new THREE.Mesh(new THREE.CylinderGeometry(0.035, 0.035, 0.12, 12).rotateZ(Math.PI / 2), metal(c)));
      return w;
    };
    named('front wheel', wheel('front wheel', 0xadb5bd)).position.copy(FA);
    named('rear wheel', wheel('rear wheel', 0xadb5bd)).position.copy(RA);

    const fm = metal(0xd62828, 0.4);
    const frame = new THREE.Group();
    frame.add(rod(BB, ST, 0.028, fm), rod(ST, HT, 0.024, fm), rod(BB, HB, 0.032, fm), rod(HT.clone().add(V(0.02, 0.04)), HB.clone().add(V(-0.01, -0.03)), 0.035, fm));
    for (const s of [-1, 1]) {
      frame.add(rod(BB.clone().add(V(0, 0, s * 0.03)), RA.clone().add(V(0, 0, s * 0.06)), 0.014, fm));
      frame.add(rod(ST.clone().add(V(-0.03, -0.05, s * 0.02)), RA.clone().add(V(0, 0, s * 0.06)), 0.012, fm));
    }
    named('frame', frame);

    const fork = new THREE.Group();
    for (const s of [-1, 1]) fork.add(rod(HB.clone().add(V(0, -0.03, s * 0.04)), FA.clone().add(V(0, 0, s * 0.06)), 0.014, metal(0xe9ecef)));
    fork.add(rod(HB.clone().add(V(0, -0.03, -0.05)), HB.clone().add(V(0, -0.03, 0.05)), 0.025, metal(0xe9ecef)));
    named('fork', fork);

    // Handlebar: stem forward from the head tube, then a dropped bar across.
    const bar = new THREE.Group();
    const bm = metal(0xced4da);
    const SP = HT.clone().add(V(-0.02, 0.08));
    const SE = V(0.82, 1.66);
    bar.add(rod(SP, SE, 0.02, bm), rod(HT, SP, 0.02, bm));
    const cross = new THREE.CatmullRomCurve3([V(0.95, 1.45, -0.21), V(0.98, 1.6, -0.21), V(0.84, 1.66, -0.21), V(0.82, 1.66, -0.12), V(0.82, 1.66, 0.12), V(0.84, 1.66, 0.21), V(0.98, 1.6, 0.21), V(0.95, 1.45, 0.21)]);
    bar.add(new THREE.Mesh(new THREE.TubeGeometry(cross, 40, 0.018, 8), mat(0x577590)));
    named('handlebar', bar);

    const seat = new THREE.Group();
    seat.add(rod(ST, ST.clone().add(V(-0.05, 0.2)), 0.016, metal(0xced4da)));
    const sad = new THREE.Mesh(new THREE.SphereGeometry(0.16, 16, 8), mat(0x6d597a));
    sad.scale.set(0.45, 0.22, 1.0);
    sad.position.copy(ST).add(V(-0.02, 0.24));
    seat.add(sad);
    named('saddle', seat);

    // Drive side (+X): chainring with teeth, crank arms, pedals; rear sprocket; the chain.
    const CR = 0.2, SR = 0.08, DX = 0.09;
    const teeth = (r, n, m) => {
      const grp = new THREE.Group();
      grp.add(new THREE.Mesh(new THREE.CylinderGeometry(r, r, 0.012, 36).rotateZ(Math.PI / 2), m));
      const t = new THREE.InstancedMesh(new THREE.BoxGeometry(0.012, 0.025, 0.02), m, n);
      for (let i = 0; i < n; i++) {
        const a = (i / n) * Math.PI * 2;
        m4.makeRotationX(a).setPosition(0, (r + 0.01) * Math.cos(a), (r + 0.01) * Math.sin(a));
        t.setMatrixAt(i, m4);
      }
      grp.add(t);
      return grp;
    };
    const ring = named('chainring', teeth(CR, 40, metal(0xadb5bd, 0.3)));
    ring.position.copy(BB).add(V(0, 0, DX));
    const cog = named('rear sprocket', teeth(SR, 16, metal(0xe9c46a, 0.3)));
    cog.position.copy(RA).add(V(0, 0, DX));

    const ped = new THREE.Group();
    const CA = 0.5;
    for (const s of [-1, 1]) {
      const end = BB.clone().add(V(s * 0.17 * Math.cos(CA), -s * 0.17 * Math.sin(CA) * 1.0, s * (DX + 0.03)));
      end.y = BB.y - s * 0.17 * Math.cos(CA);
      end.z = BB.z + s * 0.17 * Math.sin(CA);
      ped.add(rod(BB.clone().add(V(0, 0, s * (DX + 0.03))), end, 0.015, metal(0x8d99ae)));
      const p = new THREE.Mesh(new THREE.BoxGeometry(0.13, 0.035, 0.11), mat(0x4cc9f0));
      p.position.copy(end).add(V(0, 0, s * 0.07));
      ped.add(p);
    }
    named('pedals', ped);

    // Chain: the top run and bottom run between the two sprockets, wrapped round each.
    const pts = [];
    const around = (c, r, a0, a1) => { for (let k = 0; k <= 8; k++) { const a = a0 + ((a1 - a0) * k) / 8; pts.push(c.clone().add(V(r * Math.cos(a), r * Math.sin(a), DX))); } };
    around(BB, CR + 0.012, -Math.PI / 2 + 0.05, Math.PI / 2 + 0.05);
    around(RA, SR + 0.012, Math.PI / 2 + 0.05, Math.PI * 1.5 - 0.05);
    named('chain', new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3(pts, true), 120, 0.016, 5, true), metal(0xb7c0c9, 0.3)));

    const brakes = new THREE.Group();
    const kb = mat(0x343a40 + 0x303030);
    for (const [c, at] of [[FA, HB.clone().add(V(0.04, -0.1))], [RA, ST.clone().add(V(-0.12, -0.38))]]) {
      const arm = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.05, 0.04), kb);
      arm.rotation.y = Math.PI / 2;
      arm.position.copy(at);
      brakes.add(arm);
      for (const s of [-1, 1]) {
        const pad = new THREE.Mesh(new THREE.BoxGeometry(0.02, 0.1, 0.05), kb);
        const dir = at.clone().sub(c).normalize().multiplyScalar(WR - 0.06);
        pad.position.copy(c).add(dir).add(V(0, 0, s * 0.045));
        brakes.add(pad);
        brakes.add(rod(at.clone().add(V(0, 0, s * 0.07)), pad.position.clone(), 0.008, kb));
      }
    }
    named('brakes', brakes);
    return g;
  };
})();
