// The "part_screw_nut" model pack: a hexagon-head screw with a washer and its nut run part
// way along the thread. The thread is one helix around the shank, so the nut's turns and the
// screw's pitch agree.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.part_screw_nut = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const named = kit.namer(g);
    const metal = kit.metalOf(0.5, 0.35);
    const R = 0.26, L0 = -0.9, L1 = 1.6, PITCH = 0.09; // shank radius, thread from L0 to L1 along X

    // Head: a hexagon prism with a chamfered top, at the -X end.
    const head = new THREE.Group();
    const hex = new THREE.Mesh(new THREE.CylinderGeometry(0.5, 0.5, 0.34, 6).rotateZ(Math.PI / 2), metal(0x9fb1c4));
    hex.position.x = -1.72;
    head.add(hex);
    const cham = new THREE.Mesh(new THREE.CylinderGeometry(0.36, 0.47, 0.06, 24).rotateZ(Math.PI / 2), metal(0x9fb1c4));
    cham.position.x = -1.92;
    head.add(cham);
    named('head', head);

    const shank = new THREE.Mesh(new THREE.CylinderGeometry(R - 0.015, R - 0.015, L1 - (-1.55) + 0.02, 28).rotateZ(Math.PI / 2), metal(0xc9ccd1));
    shank.position.x = (L1 + -1.55) / 2;
    const tip = new THREE.Mesh(new THREE.CylinderGeometry(R - 0.06, R, 0.08, 28).rotateZ(Math.PI / 2), metal(0xc9ccd1));
    tip.position.x = L1 + 0.05;
    shank.add(tip);
    tip.position.x = L1 + 0.05 - shank.position.x;
    named('shank', shank);

    class Helix extends THREE.Curve {
      getPoint(t, out = new THREE.Vector3()) {
        const x = L0 + (L1 - L0) * t, a = ((x - L0) / PITCH) * Math.PI * 2;
        return out.set(x, R * Math.cos(a), R * Math.sin(a));
      }
    }
    const turns = Math.round((L1 - L0) / PITCH);
    named('thread', new THREE.Mesh(new THREE.TubeGeometry(new Helix(), turns * 16, 0.046, 6), metal(0xd8c690, 0.3)));

    const ring = (r0, r1, sides, depth) => {
      const s = new THREE.Shape();
      for (let i = 0; i < sides; i++) {
        const a = (i / sides) * Math.PI * 2 + Math.PI / 6;
        if (i === 0) s.moveTo(r1 * Math.cos(a), r1 * Math.sin(a)); else s.lineTo(r1 * Math.cos(a), r1 * Math.sin(a));
      }
      s.closePath();
      const h = new THREE.Path();
      h.absarc(0, 0, r0, 0, Math.PI * 2, true);
      s.holes.push(h);
      const geo = new THREE.ExtrudeGeometry(s, { depth, bevelEnabled: false, curveSegments: 20 });
      geo.translate(0, 0, -depth / 2);
      return geo.rotateY(Math.PI / 2);
    };
    const washer = new THREE.Mesh(ring(R + 0.04, 0.56, 48, 0.07), metal(0x8ecae6));
    washer.position.x = 0.15;
    named('washer', washer);
    const nut = new THREE.Mesh(ring(R + 0.02, 0.52, 6, 0.42), metal(0x90be6d));
    nut.position.x = 0.41;
    named('nut', nut);
    return g;
  };
})();
