// The "transformer" model pack: a step-down transformer. Alternating current in the primary
// coil (many turns of thin wire) magnetises the laminated iron core; the changing field
// through the core induces a lower voltage in the secondary coil (fewer turns of thicker
// wire) on the other limb.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.transformer = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const W = 0.5; // the core's limb width and depth

    // Laminated core: a square frame, built from thin sheets with a gap between each.
    const core = new THREE.Group();
    const frame = new THREE.Shape();
    frame.moveTo(-1.5, -1.3); frame.lineTo(1.5, -1.3); frame.lineTo(1.5, 1.3); frame.lineTo(-1.5, 1.3); frame.closePath();
    const win = new THREE.Path();
    win.moveTo(-1.0, -0.8); win.lineTo(-1.0, 0.8); win.lineTo(1.0, 0.8); win.lineTo(1.0, -0.8); win.closePath();
    frame.holes.push(win);
    const SHEETS = 6;
    const sheet = new THREE.ExtrudeGeometry(frame, { depth: W / SHEETS - 0.012, bevelEnabled: false });
    const cm = metal(0x7f8fa6, 0.5);
    for (let i = 0; i < SHEETS; i++) {
      const s = new THREE.Mesh(sheet, cm);
      s.position.set(0, 1.45, -W / 2 + (i * W) / SHEETS);
      core.add(s);
    }
    named('iron core', core);

    // A coil: a helix of wire around a limb, on a plastic former.
    class Helix extends THREE.Curve {
      constructor(r, y0, y1, turns) { super(); this.r = r; this.y0 = y0; this.y1 = y1; this.turns = turns; }
      getPoint(t, out = new THREE.Vector3()) {
        const a = t * this.turns * Math.PI * 2;
        return out.set(this.r * Math.cos(a), this.y0 + (this.y1 - this.y0) * t, this.r * Math.sin(a));
      }
    }
    const coil = (name, x, turns, wire, r, c, former) => {
      const grp = new THREE.Group();
      grp.add(new THREE.Mesh(new THREE.TubeGeometry(new Helix(r, 0.85, 2.05, turns), turns * 20, wire, 6), metal(c, 0.3)));
      const f = new THREE.Mesh(new THREE.CylinderGeometry(r - wire - 0.005, r - wire - 0.005, 1.4, 24), mat(former));
      f.position.y = 1.45;
      grp.add(f);
      for (const y of [0.74, 2.16]) {
        const lip = new THREE.Mesh(new THREE.CylinderGeometry(r + 0.1, r + 0.1, 0.04, 24), mat(former));
        lip.position.y = y;
        grp.add(lip);
      }
      grp.position.x = x;
      return named(name, grp);
    };
    coil('primary coil', -1.25, 22, 0.028, 0.4, 0xd9822b, 0x4d908e);
    coil('secondary coil', 1.25, 8, 0.06, 0.43, 0xe5a04b, 0x9d4edd);

    // Terminals on top of each coil with their leads.
    const terms = (name, x, c) => {
      const grp = new THREE.Group();
      for (const dz of [-0.2, 0.2]) {
        const post = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, 0.22, 10), metal(0xe9c46a));
        post.position.set(x + (x < 0 ? -0.55 : 0.55), 0.35, dz + 0.55);
        grp.add(post);
        const nut = new THREE.Mesh(new THREE.CylinderGeometry(0.08, 0.08, 0.06, 6), metal(c));
        nut.position.set(post.position.x, 0.44, post.position.z);
        grp.add(nut);
        const lead = new THREE.Mesh(new THREE.TubeGeometry(new THREE.CatmullRomCurve3([
          V(x + (x < 0 ? -0.4 : 0.4) * (dz > 0 ? 1 : 1.05), dz > 0 ? 0.88 : 2.0, dz * 0.5 + 0.2),
          V(x + (x < 0 ? -0.6 : 0.6), dz > 0 ? 0.7 : 1.2, dz + 0.5),
          V(post.position.x, 0.47, post.position.z)]), 16, 0.02, 6), mat(c));
        grp.add(lead);
      }
      return named(name, grp);
    };
    terms('primary terminals', -1.25, 0xe63946);
    terms('secondary terminals', 1.25, 0x4361ee);

    const base = new THREE.Mesh(new THREE.BoxGeometry(4.3, 0.16, 1.7), mat(0xa47148));
    base.position.set(0, 0.05, 0.2);
    named('base', base);
    return g;
  };
})();
