// The "differential" model pack: a car's rear-axle differential with its housing drawn as
// glass. The drive shaft's pinion turns the ring gear; the ring gear carries the case, and the
// spider gears on the case's cross pin turn the two side gears on the axle shafts, letting the
// wheels turn at different speeds in a bend. All gears are bevel gears whose pitch cones share
// one apex, so the teeth of each pair interleave along the line where the cones touch.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.differential = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.45, 0.4);
    const UP = V(0, 1, 0);
    const m4 = new THREE.Matrix4();

    // A bevel gear: axis a, θ = 0 towards u, n teeth on the pitch cone of half-angle d from
    // distance l0 to l1 along the cone from the shared apex; half a tooth turned when `gap`.
    const bevel = (n, d, l0, l1, a, u, m, gap, bore) => {
      const grp = new THREE.Group();
      const w = new THREE.Vector3().crossVectors(a, u);
      const h = ((l0 + l1) / 2) * Math.sin(d) * ((Math.PI * 2) / n) * 0.9;
      const tooth = new THREE.BoxGeometry(h * 0.5, l1 - l0, h * 0.8);
      const inst = new THREE.InstancedMesh(tooth, m, n);
      for (let i = 0; i < n; i++) {
        const t = ((i + (gap ? 0.5 : 0)) / n) * Math.PI * 2;
        const radial = u.clone().multiplyScalar(Math.cos(t)).addScaledVector(w, Math.sin(t));
        const gen = radial.clone().multiplyScalar(Math.sin(d)).addScaledVector(a, Math.cos(d));
        const nor = radial.clone().multiplyScalar(Math.cos(d)).addScaledVector(a, -Math.sin(d));
        const tan = new THREE.Vector3().crossVectors(gen, nor).negate();
        m4.makeBasis(tan, gen, nor);
        m4.setPosition(gen.clone().multiplyScalar((l0 + l1) / 2).addScaledVector(nor, h * 0.1));
        inst.setMatrixAt(i, m4);
      }
      grp.add(inst);
      // The gear's body under the teeth, down to its bore, as a lathe about its axis.
      const P = (l, off) => new THREE.Vector2(l * Math.sin(d) - off * Math.cos(d), l * Math.cos(d) + off * Math.sin(d));
      const p0 = P(l0, 0.3 * h), p1 = P(l1, 0.3 * h);
      const back = 0.1 + 0.1 * (l1 - l0);
      const prof = [new THREE.Vector2(bore, p0.y), p0, p1, new THREE.Vector2(p1.x, p1.y + back), new THREE.Vector2(bore, p1.y + back), new THREE.Vector2(bore, p0.y)];
      const body = new THREE.Mesh(new THREE.LatheGeometry(prof, 36), m);
      body.quaternion.setFromUnitVectors(UP, a);
      grp.add(body);
      return grp;
    };

    const X = V(1, 0, 0), Y = V(0, 1, 0), Z = V(0, 0, 1);
    // Ring and pinion: 36 and 10 teeth.
    const dp = Math.atan(10 / 36), dr = Math.PI / 2 - dp;
    named('ring gear', bevel(36, dr, 0.95, 1.3, X.clone().negate(), Z, metal(0xe0a458), false, 0.62));
    named('pinion gear', bevel(10, dp, 0.95, 1.3, Z, X, metal(0xe76f51), true, 0.05));
    const ds = new THREE.Group();
    const tube = new THREE.Mesh(new THREE.CylinderGeometry(0.12, 0.12, 0.9, 16), metal(0x9aa5b1));
    tube.rotation.x = Math.PI / 2;
    tube.position.z = 1.7;
    ds.add(tube);
    const yoke = new THREE.Mesh(new THREE.CylinderGeometry(0.22, 0.22, 0.08, 20), metal(0x7d8b99));
    yoke.rotation.x = Math.PI / 2;
    yoke.position.z = 2.17;
    ds.add(yoke);
    const prop = new THREE.Mesh(new THREE.CylinderGeometry(0.18, 0.18, 0.5, 20), mat(0x4f9d69));
    prop.rotation.x = Math.PI / 2;
    prop.position.z = 2.45;
    ds.add(prop);
    named('drive shaft', ds);

    // Side gears (14 teeth) on the axles, spider gears (10) on the cross pin.
    const dsp = Math.atan(10 / 14), dsd = Math.PI / 2 - dsp;
    const side = new THREE.Group();
    side.add(bevel(14, dsd, 0.36, 0.56, X, Y, metal(0x5fa8d3), false, 0.08));
    side.add(bevel(14, dsd, 0.36, 0.56, X.clone().negate(), Y, metal(0x5fa8d3), false, 0.08));
    named('side gears', side);
    const spid = new THREE.Group();
    spid.add(bevel(10, dsp, 0.36, 0.56, Y, X, metal(0x9b5de5), true, 0.05));
    spid.add(bevel(10, dsp, 0.36, 0.56, Y.clone().negate(), X, metal(0x9b5de5), true, 0.05));
    const cross = new THREE.Mesh(new THREE.CylinderGeometry(0.05, 0.05, 1.3, 12), metal(0xc9ccd1));
    spid.add(cross);
    named('spider gears', spid);

    // The case that the ring gear is bolted to, open at the front to show the gears.
    const glassy = (c, o) => new THREE.MeshStandardMaterial({ color: c, transparent: true, opacity: o, roughness: 0.35, side: THREE.DoubleSide, depthWrite: false });
    const caseProf = [];
    for (let i = 0; i <= 10; i++) {
      const t = -Math.PI / 2 + (i / 10) * Math.PI;
      caseProf.push(new THREE.Vector2(0.12 + 0.7 * Math.cos(t), 0.72 * Math.sin(t)));
    }
    const cs = new THREE.Mesh(new THREE.LatheGeometry(caseProf, 32, Math.PI * 0.75, Math.PI * 1.5), glassy(0xf4d35e, 0.3));
    cs.rotation.z = Math.PI / 2;
    named('differential case', cs);

    const axles = new THREE.Group();
    for (const s of [-1, 1]) {
      const ax = new THREE.Mesh(new THREE.CylinderGeometry(0.09, 0.09, 1.7, 16), metal(0xd9c27a));
      ax.rotation.z = Math.PI / 2;
      ax.position.x = s * 1.25;
      axles.add(ax);
      const hubf = new THREE.Mesh(new THREE.CylinderGeometry(0.35, 0.35, 0.08, 24), metal(0xb0b7c0));
      hubf.rotation.z = Math.PI / 2;
      hubf.position.x = s * 2.12;
      axles.add(hubf);
    }
    named('axle shafts', axles);

    // Banjo housing: a round belly with two axle tubes and the pinion nose, seen through.
    const hs = new THREE.Group();
    const hm = glassy(0xb8c3cd, 0.25);
    const belly = new THREE.Mesh(new THREE.SphereGeometry(1.55, 32, 20), hm);
    belly.scale.set(0.85, 1, 1);
    hs.add(belly);
    for (const s of [-1, 1]) {
      const t = new THREE.Mesh(new THREE.CylinderGeometry(0.22, 0.3, 0.9, 20, 1, true), hm);
      t.rotation.z = (s * Math.PI) / 2;
      t.position.x = s * 1.6;
      hs.add(t);
    }
    const nose = new THREE.Mesh(new THREE.CylinderGeometry(0.25, 0.45, 0.9, 20, 1, true), hm);
    nose.rotation.x = Math.PI / 2;
    nose.position.z = 1.75;
    hs.add(nose);
    named('axle housing', hs);
    return g;
  };
})();
