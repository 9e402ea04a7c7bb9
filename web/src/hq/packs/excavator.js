// The "excavator" model pack: a tracked hydraulic excavator seen from the side. The upper
// house turns on the undercarriage; three hydraulic cylinders work the digging arm: the boom
// cylinder lifts the boom, the arm cylinder swings the arm (stick), the bucket cylinder curls
// the toothed bucket.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.excavator = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, metal, glass, put, mesh, box, cyl, sph, v2, lathe, tube, many, struts } = kit;
    const part = kit.grouper(g);
    const yellow = mat(0xf2b824), dark = mat(0x4c525a), steel = metal(0xd0d6dc, 0.3), black = mat(0x3a3f46);
    // A beam from a to b in the XY plane, depth d across it.
    const link = (a, b, t, d, m, z = 0) => {
      const dx = b[0] - a[0], dy = b[1] - a[1];
      return box(Math.hypot(dx, dy), t, d, m, (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, z, 0, 0, Math.atan2(dy, dx));
    };
    // A hydraulic cylinder: the barrel from a, the polished rod sliding out toward b.
    const ram = (a, b, r, z) => {
      const k = 0.58, m = [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k];
      const gr = new THREE.Group();
      gr.add(link(a, m, r * 2, r * 2, yellow, z), link(m, b, r, r, steel, z));
      return gr;
    };
    // Tracks: a stadium-shaped belt each side, with rollers on the outer face.
    const st = new THREE.Shape();
    st.moveTo(-1.0, 0.0); st.lineTo(1.0, 0.0); st.absarc(1.0, 0.22, 0.22, -Math.PI / 2, Math.PI / 2, false);
    st.lineTo(-1.0, 0.44); st.absarc(-1.0, 0.22, 0.22, Math.PI / 2, Math.PI * 1.5, false);
    const tg = new THREE.ExtrudeGeometry(st, { depth: 0.32, bevelEnabled: false, curveSegments: 10 });
    const tracks = part('tracks', mesh(tg, dark, 0, 0, 0.38), mesh(tg, dark, 0, 0, -0.7));
    for (const z of [0.71, -0.71]) tracks.add(many(new THREE.CylinderGeometry(0.1, 0.1, 0.04, 14), mat(0x7d848c), 5, (i, o) => { o.position.set(-0.9 + i * 0.45, 0.2, z); o.rotation.x = Math.PI / 2; }));
    part('undercarriage', box(1.6, 0.16, 0.8, mat(0x5f666e), 0, 0.35, 0), cyl(0.4, 0.4, 0.14, black, 0, 0.5, 0));
    // Upper house: engine housing behind, cab at the front left, counterweight at the back.
    part('engine housing', box(1.1, 0.45, 1.0, yellow, -0.35, 0.8, 0), many(new THREE.BoxGeometry(0.03, 0.2, 0.5), black, 6, (i, o) => o.position.set(-0.75 + i * 0.09, 0.95, 0.51)));
    part('counterweight', box(0.3, 0.5, 1.0, mat(0xd9a41e), -1.02, 0.78, 0));
    part('cab', box(0.55, 0.6, 0.5, yellow, 0.45, 1.1, 0.25), box(0.5, 0.45, 0.02, mat(0x86c9ea, { opacity: 0.75 }), 0.45, 1.15, 0.51), box(0.02, 0.45, 0.42, mat(0x86c9ea, { opacity: 0.75 }), 0.73, 1.15, 0.25));
    const z = -0.2;
    const p0 = [0.45, 0.75], p1 = [1.5, 1.85], p2 = [2.05, 1.75], p3 = [2.45, 0.45];
    part('boom', link(p0, p1, 0.24, 0.22, yellow, z), link(p1, p2, 0.22, 0.22, yellow, z), cyl(0.08, 0.08, 0.3, black, p0[0], p0[1], z, Math.PI / 2));
    part('arm', link(p2, p3, 0.17, 0.18, yellow, z), link([p2[0] - 0.12, p2[1] + 0.08], p2, 0.15, 0.18, yellow, z), cyl(0.07, 0.07, 0.28, black, p2[0], p2[1], z, Math.PI / 2));
    part('boom cylinder', ram([0.55, 0.6], [1.25, 1.45], 0.06, z + 0.16), ram([0.55, 0.6], [1.25, 1.45], 0.06, z - 0.16));
    part('arm cylinder', ram([1.35, 1.95], [1.93, 1.86], 0.055, z));
    part('bucket cylinder', ram([2.05, 1.5], [2.45, 0.72], 0.045, z + 0.12));
    // Bucket: a curved shell hanging from the arm's tip, its toothed lip curled toward the machine.
    const br = 0.3, bw = 0.5, bm = new THREE.MeshStandardMaterial({ color: 0xe0a21c, roughness: 0.5, side: THREE.DoubleSide });
    const bk = new THREE.Group();
    bk.add(mesh(new THREE.CylinderGeometry(br, br, bw, 20, 1, true, -Math.PI / 4, Math.PI * 1.25), bm, 0, 0, 0, Math.PI / 2));
    for (const s of [-1, 1]) bk.add(mesh(new THREE.CircleGeometry(br, 20, -Math.PI * 0.75, Math.PI * 1.25), bm, 0, 0, (s * bw) / 2));
    part('bucket', put(bk, p3[0] + 0.05, p3[1] - br, z));
    const lip = [p3[0] + 0.05 - br * 0.75, p3[1] - br - br * 0.75];
    part('teeth', many(new THREE.ConeGeometry(0.035, 0.12, 6), steel, 5, (i, o) => { o.position.set(lip[0] - 0.04, lip[1] + 0.04, z - 0.2 + i * 0.1); o.rotation.z = Math.PI / 4; }));
    return g;
  };
})();
