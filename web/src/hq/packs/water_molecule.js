// The "water_molecule" model pack: one H2O molecule, a bent molecule with the two O-H bonds
// at 104.5 degrees, the oxygen's two lone pairs and the partial charges they give.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.water_molecule = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const half = (104.5 / 2) * Math.PI / 180, bond = 1.85;
    part('oxygen atom', M(new THREE.SphereGeometry(0.75, 40, 28), mat(0xe74c3c)));
    const hs = new THREE.Group();
    part('hydrogen atoms', hs);
    const dirs = [-1, 1].map((s) => V(Math.sin(half) * s, -Math.cos(half), 0));
    const bonds = new THREE.Group();
    part('covalent bonds', bonds);
    for (const d of dirs) {
      hs.add(at(M(new THREE.SphereGeometry(0.45, 32, 24), mat(0xdfe6ee)), d.x * bond, d.y * bond, 0));
      bonds.add(M(span(new THREE.CylinderGeometry(0.12, 0.12, 1, 16).translate(0, 0.5, 0), [0, 0, 0], [d.x * bond, d.y * bond, 0]), mat(0xbdc3c7)));
    }
    // The lone pairs point up and out of the plane of the bonds (roughly tetrahedral).
    const lp = new THREE.Group();
    part('lone pairs', lp);
    for (const s of [-1, 1]) {
      const d = V(0, Math.cos(half), s * Math.sin(half)).normalize();
      const lobe = M(new THREE.SphereGeometry(0.4, 24, 16), mat(0xbb8fce, { opacity: 0.6 }));
      lobe.scale.set(0.7, 1.3, 0.7);
      lobe.quaternion.setFromUnitVectors(V(0, 1, 0), d);
      lp.add(at(lobe, d.x * 1.05, d.y * 1.05, d.z * 1.05));
    }
    const arc = part('bond angle', M(new THREE.TorusGeometry(1.15, 0.03, 6, 40, 2 * half), mat(0xf4d03f)));
    arc.rotation.z = -Math.PI / 2 - half;
    arc.position.z = 0.05;
    // Partial charges: a small minus above the oxygen, small pluses beyond the hydrogens.
    const ch = new THREE.Group();
    part('partial charges', ch);
    const bar = new THREE.BoxGeometry(0.4, 0.1, 0.1);
    ch.add(at(M(bar, mat(0x5dade2)), 0, 2.0, 0));
    for (const d of dirs) {
      const p = d.clone().multiplyScalar(bond + 0.85);
      ch.add(at(M(bar, mat(0xf5b041)), p.x, p.y, 0));
      const v = at(M(bar, mat(0xf5b041)), p.x, p.y, 0);
      v.rotation.z = Math.PI / 2;
      ch.add(v);
    }
    return g;
  };
})();
