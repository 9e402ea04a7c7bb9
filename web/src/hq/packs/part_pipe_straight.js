// The "part_pipe_straight" model pack: a straight flanged pipe spool. A steel pipe with a
// weld-neck flange welded to each end; each flange has a raised face with a gasket on it and a
// ring of bolt holes, with the bolts and nuts that clamp it to the next pipe's flange.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_pipe_straight = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const steel = metal(0x8d99a6, 0.45), L = 2.6, ro = 0.3, ri = 0.25;
    // Lathe about the pipe's axis, turned to lie along X.
    const lx = (pts, m, x = 0, seg = 40) => mesh(new THREE.LatheGeometry(v2(pts), seg), m, x, 0, 0, 0, 0, -Math.PI / 2);
    part('pipe', lx([[ro, -L / 2 + 0.3], [ro, L / 2 - 0.3]], new THREE.MeshStandardMaterial({ color: 0x5f89b5, roughness: 0.5, metalness: 0.3, side: THREE.DoubleSide })));
    part('bore', lx([[ri, L / 2 + 0.06], [ri, -L / 2 - 0.06]], new THREE.MeshStandardMaterial({ color: 0xb7794a, roughness: 0.7, side: THREE.DoubleSide })));
    // Flange ring with eight bolt holes, extruded, then set across the pipe.
    const fs = new THREE.Shape();
    fs.absarc(0, 0, 0.68, 0, Math.PI * 2, false);
    const hole = (x, y, r) => { const h = new THREE.Path(); h.absarc(x, y, r, 0, Math.PI * 2, true); return h; };
    fs.holes.push(hole(0, 0, ri));
    for (let i = 0; i < 8; i++) { const a = ((i + 0.5) / 8) * Math.PI * 2; fs.holes.push(hole(0.54 * Math.cos(a), 0.54 * Math.sin(a), 0.05)); }
    const fg = new THREE.ExtrudeGeometry(fs, { depth: 0.12, bevelEnabled: false, curveSegments: 16 });
    const fm = metal(0xa9b3bd, 0.4);
    const flanges = new THREE.Group(), necks = new THREE.Group(), faces = new THREE.Group(), gaskets = new THREE.Group();
    for (const s of [-1, 1]) {
      const x = s * (L / 2 - 0.06);
      flanges.add(mesh(fg, fm, x - 0.06, 0, 0, 0, Math.PI / 2, 0));
      necks.add(lx(s > 0 ? [[ro, L / 2 - 0.32], [0.4, L / 2 - 0.12]] : [[0.4, -L / 2 + 0.12], [ro, -L / 2 + 0.32]], mat(0x93a0ad)));
      faces.add(lx([[ri, 0], [0.42, 0], [0.42, 0.03], [ri, 0.03]].map(([r, y]) => [r, s * (L / 2) + (s > 0 ? y : -y)]), fm));
      gaskets.add(lx([[ri + 0.01, 0], [0.42, 0], [0.42, 0.025], [ri + 0.01, 0.025]].map(([r, y]) => [r, s * (L / 2 + 0.03) + (s > 0 ? y : -y)]), mat(0x4d4d43)));
    }
    part('flanges', flanges);
    part('weld necks', necks);
    part('raised faces', faces);
    part('gaskets', gaskets);
    // Bolts through each hole, with a hex nut on each end.
    const bolts = [], nuts = [];
    for (const s of [-1, 1]) for (let i = 0; i < 8; i++) {
      const a = ((i + 0.5) / 8) * Math.PI * 2, y = 0.54 * Math.sin(a), z = 0.54 * Math.cos(a), x = s * (L / 2 - 0.06);
      bolts.push([x, y, z]); nuts.push([x - 0.14, y, z], [x + 0.14, y, z]);
    }
    part('bolts', many(new THREE.CylinderGeometry(0.04, 0.04, 0.42, 8), metal(0xc8ced4, 0.35), bolts.length, (i, o) => { o.position.set(...bolts[i]); o.rotation.z = Math.PI / 2; }));
    part('nuts', many(new THREE.CylinderGeometry(0.075, 0.075, 0.07, 6), metal(0xb0b8c0, 0.35), nuts.length, (i, o) => { o.position.set(...nuts[i]); o.rotation.z = Math.PI / 2; }));
    part('weld seams', mesh(new THREE.TorusGeometry(ro + 0.005, 0.018, 6, 40), mat(0x9a8a70), L / 2 - 0.31, 0, 0, 0, Math.PI / 2, 0), mesh(new THREE.TorusGeometry(ro + 0.005, 0.018, 6, 40), mat(0x9a8a70), -L / 2 + 0.31, 0, 0, 0, Math.PI / 2, 0));
    return g;
  };
})();
