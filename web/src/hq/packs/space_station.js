// The "space_station" model pack: a modular space station. A long main truss carries four
// pairs of solar array wings and the radiators that shed heat; across its middle run the
// pressurised modules where the crew live and work, with a cupola, a docking port holding a
// visiting spacecraft, and the robotic arm on the truss.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.space_station = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.4, 0.4);
    const rod = kit.rodOf(8);
    const m4 = new THREE.Matrix4();

    // Modules along Z under the truss's middle.
    const mods = new THREE.Group();
    const mm = metal(0xcfd6de, 0.45);
    for (const [z0, z1, r] of [[-1.5, -0.7, 0.15], [-0.7, -0.2, 0.17], [-0.2, 0.2, 0.2], [0.2, 1.0, 0.17], [1.0, 1.5, 0.15]]) mods.add(rod(V(0, -0.3, z0), V(0, -0.3, z1), r, mm, 20));
    for (const sx of [-1, 1]) mods.add(rod(V(0, -0.3, 0.6), V(sx * 0.75, -0.3, 0.6), 0.16, mm, 20));
    const cup = new THREE.Mesh(new THREE.CylinderGeometry(0.07, 0.1, 0.08, 8), mat(0x8ecae6));
    cup.position.set(0, -0.5, -0.95);
    mods.add(cup);
    named('pressurised modules', mods);

    // Truss: four longerons along X with zig-zag bracing, built from instanced struts.
    const truss = new THREE.Group();
    const tm = metal(0xb8c0c8);
    const L = 3.4, S = 0.1;
    for (const [y, z] of [[S, S], [S, -S], [-S, S], [-S, -S]]) truss.add(rod(V(-L, y, z), V(L, y, z), 0.012, tm, 6));
    const brace = new THREE.InstancedMesh(new THREE.CylinderGeometry(0.007, 0.007, 2 * S * Math.SQRT2, 4), tm, 2 * 34 * 2);
    const q = new THREE.Quaternion(), sc = new THREE.Vector3(1, 1, 1);
    let k = 0;
    for (let i = 0; i < 34; i++) {
      const x = -L + 0.1 + i * 0.2;
      for (const z of [S, -S]) {
        q.setFromAxisAngle(V(0, 0, 1), (i % 2 ? 1 : -1) * Math.PI / 4);
        brace.setMatrixAt(k++, m4.compose(V(x, 0, z), q, sc));
      }
      for (const y of [S, -S]) {
        q.setFromAxisAngle(V(1, 0, 0), (i % 2 ? 1 : -1) * Math.PI / 4);
        brace.setMatrixAt(k++, m4.compose(V(x, y, 0), q, sc));
      }
    }
    truss.add(brace);
    named('main truss', truss);

    // Solar arrays: at each end two pairs of long wings standing out above and below the truss.
    const arr = new THREE.Group();
    const cells = new THREE.InstancedMesh(new THREE.BoxGeometry(0.3, 1.3, 0.01), mat(0xc98b2c), 16);
    k = 0;
    for (const x of [-3.1, -2.55, 2.55, 3.1]) {
      for (const sz of [-1, 1]) {
        for (const dx of [-0.16, 0.16]) cells.setMatrixAt(k++, m4.makeTranslation(x + dx, sz * 0.95, 0));
        arr.add(rod(V(x, sz * 0.2, 0), V(x, sz * 1.62, 0), 0.012, metal(0xe9ecef)));
      }
    }
    arr.add(cells);
    named('solar arrays', arr);
    const rad = new THREE.Group();
    const panel = new THREE.InstancedMesh(new THREE.BoxGeometry(0.35, 0.01, 0.8), mat(0xdde3ea), 6);
    k = 0;
    for (const x of [-1.4, 1.4]) for (const dz of [-0.08, 0, 0.08]) panel.setMatrixAt(k++, m4.makeTranslation(x + dz * 3, dz, -0.6));
    rad.add(panel);
    named('radiators', rad);

    const dock = new THREE.Group();
    dock.add(rod(V(0, -0.3, 1.5), V(0, -0.3, 1.62), 0.09, metal(0x8d99ae), 16));
    const ring = new THREE.Mesh(new THREE.TorusGeometry(0.09, 0.015, 8, 20), metal(0xe9c46a));
    ring.position.set(0, -0.3, 1.62);
    dock.add(ring);
    named('docking port', dock);
    const craft = new THREE.Group();
    const capsule = new THREE.Mesh(new THREE.CylinderGeometry(0.08, 0.18, 0.3, 20).rotateX(-Math.PI / 2), mat(0xe9ecef));
    capsule.position.set(0, -0.3, 1.8);
    craft.add(capsule);
    const svc = rod(V(0, -0.3, 1.95), V(0, -0.3, 2.25), 0.18, metal(0x6c7a89), 20);
    craft.add(svc);
    for (const sx of [-1, 1]) {
      const w = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.01, 0.16), mat(0x2f4fa2));
      w.position.set(sx * 0.45, -0.3, 2.1);
      craft.add(w);
    }
    named('visiting spacecraft', craft);

    const armG = new THREE.Group();
    const am = metal(0xf2e8cf, 0.4);
    const p0 = V(0.7, S + 0.02, 0), p1 = V(0.95, 0.6, 0.3), p2 = V(1.35, 0.35, 0.75);
    armG.add(rod(p0, p1, 0.025, am), rod(p1, p2, 0.025, am));
    for (const p of [p0, p1, p2]) {
      const j = new THREE.Mesh(new THREE.SphereGeometry(0.04, 12, 8), metal(0x577590));
      j.position.copy(p);
      armG.add(j);
    }
    named('robotic arm', armG);
    return g;
  };
})();
