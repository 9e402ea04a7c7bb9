// The "kidney" model pack: a human kidney cut open lengthwise: the capsule and the outer
// cortex, the cone-shaped pyramids of the medulla, the calyces draining into the pelvis,
// and the ureter, renal artery and renal vein at the hilum.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.kidney = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    const A = 0.95, B = 1.5;
    const dent = (x, y) => 0.55 * Math.exp(-(y * y) / 0.3) * Math.pow(Math.max(0, x / A), 3);
    // The back half of the bean; its front is the flat cut face.
    const bean = ball(16, (v) => {
      let x = v.x * A, y = v.y * B, z = v.z * 0.75;
      x -= dent(x, y);
      v.set(x, y, Math.min(z, 0));
    });
    part('renal cortex', M(bean, mat(0xc9604f)));
    const rim = [];
    for (let i = 0; i <= 64; i++) {
      const a = (i / 64) * Math.PI * 2, x = Math.cos(a) * A, y = Math.sin(a) * B;
      rim.push([x - dent(x, y), y, 0]);
    }
    part('renal capsule', M(tube(rim, 0.035, 128, 6), mat(0xe8b27a)));
    // Pyramids: cones from the cortex pointing in at the sinus, each tip a papilla.
    const pyr = [], cal = [], tips = [];
    const shape = new THREE.Shape();
    shape.moveTo(-0.2, 0); shape.quadraticCurveTo(0, 0.04, 0.2, 0); shape.lineTo(0.06, -0.56); shape.lineTo(-0.06, -0.56); shape.closePath();
    const wedge = new THREE.ExtrudeGeometry(shape, { depth: 0.02, bevelEnabled: false });
    for (let i = 0; i < 8; i++) {
      const a = Math.PI + (i - 3.5) * 0.56;
      const dir = V(Math.cos(a), Math.sin(a), 0);
      const base = V(dir.x * 0.74 * A, dir.y * 0.78 * B, 0);
      base.x -= dent(base.x, base.y) * 0.6;
      const tip = base.clone().add(V(-dir.x, -dir.y, 0).multiplyScalar(0.48));
      tips.push(tip);
      pyr.push([base.x, base.y, 0.005, [0, 0, Math.atan2(dir.y, dir.x) - Math.PI / 2]]);
    }
    part('renal medulla', many(wedge, mat(0x9a3848), pyr));
    // Minor calyces cup each papilla and join into the funnel of the pelvis.
    const pel = V(0.32, 0, 0.03);
    for (const tp of tips) {
      cal.push(tube([[tp.x, tp.y, 0.04], [(tp.x + pel.x) / 2, (tp.y + pel.y) / 2, 0.04], [pel.x, pel.y, 0.04]], (t) => 0.07 + 0.03 * t, 10, 8));
      cal.push(new THREE.SphereGeometry(0.12, 12, 8).scale(1, 1, 0.4).translate(tp.x, tp.y, 0.04));
    }
    part('calyces', M(merge(cal), mat(0xf3d98b)));
    part('renal pelvis', at(M(new THREE.SphereGeometry(0.32, 24, 16).scale(1.1, 1.3, 0.35), mat(0xf2c14e)), 0.4, -0.05, 0.04));
    part('ureter', M(tube([[0.55, -0.3, 0.0], [0.8, -0.9, -0.05], [0.85, -1.7, -0.1], [0.8, -2.6, -0.1]], 0.09, 40, 12), mat(0xe9a944)));
    part('renal artery', M(tube([[0.35, 0.3, -0.08], [0.8, 0.38, -0.12], [1.3, 0.45, -0.15], [1.9, 0.42, -0.15]], 0.1, 24, 12), mat(0xe23b3b)));
    part('renal vein', M(tube([[0.35, 0.02, -0.16], [0.8, 0.05, -0.2], [1.3, 0.1, -0.22], [1.9, 0.12, -0.22]], 0.12, 24, 12), mat(0x4466c4)));
    g.position.x = -0.3;
    return g;
  };
})();
