// The "stadium" model pack: a cricket ground. The oval playing field has the pitch in its
// middle and the boundary rope round its edge; tiers of stands in coloured blocks rise all
// round, with a roof over part of them, the pavilion in a gap at one end, the scoreboard
// behind the stands, sight screens behind the bowler's arm at both ends, and four floodlight
// towers for night games.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.stadium = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const ov = new THREE.Group(); // round plan, stretched into an oval
    ov.scale.set(1.12, 1, 1);
    g.add(ov);
    const { V, v2 } = kit;
    const named = kit.namer(ov);
    const metal = kit.metalOf(0.3, 0.45);
    const FR = 2.0; // field radius
    const GAP = 0.42; // half-width in angle of the pavilion's gap, at -Z

    const field = new THREE.Group();
    const grass = new THREE.Mesh(new THREE.CircleGeometry(FR + 0.15, 64).rotateX(-Math.PI / 2), mat(0x3f9b3f));
    field.add(grass);
    for (let i = -4; i <= 4; i += 2) {
      const stripe = new THREE.Mesh(new THREE.PlaneGeometry(0.4, 2 * Math.sqrt(Math.max(0.01, (FR + 0.1) ** 2 - (i * 0.2 + 0.2) ** 2))).rotateX(-Math.PI / 2), mat(0x52b04f));
      stripe.position.set(i * 0.2 + 0.2, 0.003, 0);
      field.add(stripe);
    }
    const inner = new THREE.Mesh(new THREE.TorusGeometry(1.0, 0.008, 4, 64).rotateX(Math.PI / 2), mat(0xe9ecef));
    inner.position.y = 0.005;
    field.add(inner);
    named('playing field', field);

    const pitch = new THREE.Group();
    const strip = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.01, 0.5), mat(0xd2b48c));
    strip.position.y = 0.005;
    pitch.add(strip);
    for (const s of [-1, 1]) {
      const crease = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.012, 0.006), mat(0xf8f9fa));
      crease.position.set(0, 0.006, s * 0.21);
      pitch.add(crease);
      for (const dx of [-0.008, 0, 0.008]) {
        const stump = new THREE.Mesh(new THREE.CylinderGeometry(0.002, 0.002, 0.03, 4), mat(0xf2e8cf));
        stump.position.set(dx, 0.02, s * 0.23);
        pitch.add(stump);
      }
    }
    named('pitch', pitch);
    const rope = new THREE.Mesh(new THREE.TorusGeometry(FR, 0.012, 6, 96).rotateX(Math.PI / 2), mat(0xf1faee));
    rope.position.y = 0.012;
    named('boundary rope', rope);

    // Stands: stepped tiers as a lathe, in blocks of colour, leaving the pavilion's gap.
    const prof = [[FR + 0.2, 0], [FR + 0.2, 0.12]];
    for (let i = 0; i < 7; i++) {
      const r = FR + 0.2 + i * 0.12, y = 0.12 + i * 0.1;
      prof.push([r + 0.12, y], [r + 0.12, y + 0.1]);
    }
    const top = prof[prof.length - 1];
    prof.push([top[0] + 0.05, top[1]], [top[0] + 0.05, 0]);
    const stands = new THREE.Group();
    const cols = [0x1f6fb2, 0xe76f51, 0x2a9d8f, 0xe9c46a];
    const N = 12, span = (Math.PI * 2 - 2 * GAP) / N;
    for (let i = 0; i < N; i++) {
      const m = mat(cols[i % cols.length]);
      m.side = THREE.DoubleSide;
      stands.add(new THREE.Mesh(new THREE.LatheGeometry(v2(prof), 6, Math.PI + GAP + i * span, span), m));
    }
    named('stands', stands);
    const R2 = top[0] + 0.05, TOP = top[1];

    // Roof over the stands on the far left, held up on columns at the back.
    const roof = new THREE.Group();
    const rm = metal(0xc9d1db);
    rm.side = THREE.DoubleSide;
    roof.add(new THREE.Mesh(new THREE.LatheGeometry(v2([[FR + 0.55, TOP + 0.38], [R2 + 0.05, TOP + 0.3]]), 48, -2.7, 2.2), rm));
    for (let i = 0; i <= 6; i++) {
      const a = -2.7 + (i / 6) * 2.2;
      const c = new THREE.Mesh(new THREE.CylinderGeometry(0.02, 0.02, 0.32, 6), rm);
      c.position.set(R2 * Math.sin(a), TOP + 0.15, R2 * Math.cos(a));
      roof.add(c);
    }
    named('roof', roof);

    const lights = new THREE.Group();
    for (let i = 0; i < 4; i++) {
      const a = Math.PI / 4 + (i * Math.PI) / 2, r = R2 + 0.35;
      const x = r * Math.sin(a), z = r * Math.cos(a);
      const tower = new THREE.Mesh(new THREE.CylinderGeometry(0.03, 0.06, 2.6, 8), metal(0x9aa5b1));
      tower.position.set(x, 1.3, z);
      lights.add(tower);
      const panel = new THREE.Group();
      const frame = new THREE.Mesh(new THREE.BoxGeometry(0.45, 0.3, 0.04), metal(0x7d8597));
      panel.add(frame);
      for (let u = 0; u < 3; u++) for (let v = 0; v < 2; v++) {
        const lamp = new THREE.Mesh(new THREE.BoxGeometry(0.12, 0.1, 0.01), mat(0xfff3b0, { emissive: 0x8a7a30 }));
        lamp.position.set(-0.14 + u * 0.14, -0.06 + v * 0.12, 0.025);
        panel.add(lamp);
      }
      panel.position.set(x, 2.65, z);
      panel.lookAt(0, 0, 0);
      lights.add(panel);
    }
    named('floodlights', lights);

    const sb = new THREE.Group();
    const screen = new THREE.Mesh(new THREE.BoxGeometry(0.8, 0.4, 0.04), mat(0x264653, { emissive: 0x0b2530 }));
    const digits = new THREE.Mesh(new THREE.PlaneGeometry(0.6, 0.14), mat(0xf4d35e, { emissive: 0x6b5a10 }));
    digits.position.z = 0.025;
    screen.add(digits);
    const sbx = (R2 + 0.1) * Math.sin(Math.PI * 0.62), sbz = (R2 + 0.1) * Math.cos(Math.PI * 0.62);
    screen.position.set(sbx, TOP + 0.35, sbz);
    screen.lookAt(0, TOP + 0.35, 0);
    sb.add(screen);
    const legs = new THREE.Mesh(new THREE.BoxGeometry(0.06, TOP + 0.15, 0.06), metal(0x7d8597));
    legs.position.set(sbx * 1.02, (TOP + 0.15) / 2, sbz * 1.02);
    sb.add(legs);
    named('scoreboard', sb);

    const ss = new THREE.Group();
    for (const s of [-1, 1]) {
      const board = new THREE.Mesh(new THREE.BoxGeometry(0.4, 0.18, 0.03), mat(0xe8eef2));
      board.position.set(0, 0.1, s * (FR + 0.07));
      ss.add(board);
    }
    named('sight screens', ss);

    // Pavilion: a two-storey building with a balcony and a pitched roof, in the gap at -Z.
    const pav = new THREE.Group();
    const wall = new THREE.Mesh(new THREE.BoxGeometry(1.2, 0.55, 0.5), mat(0xe6ccb2));
    wall.position.set(0, 0.275, -(FR + 0.55));
    pav.add(wall);
    const bal = new THREE.Mesh(new THREE.BoxGeometry(1.25, 0.03, 0.18), mat(0x9c6644));
    bal.position.set(0, 0.3, -(FR + 0.26));
    pav.add(bal);
    const roofP = new THREE.Mesh(new THREE.CylinderGeometry(0.01, 0.32, 1.3, 4, 1).rotateZ(Math.PI / 2).rotateX(Math.PI / 4), mat(0xb23a48));
    roofP.scale.set(1, 0.5, 1);
    roofP.position.set(0, 0.62, -(FR + 0.55));
    pav.add(roofP);
    const win = new THREE.InstancedMesh(new THREE.BoxGeometry(0.1, 0.1, 0.01), mat(0x457b9d), 16);
    const m4 = new THREE.Matrix4();
    let k = 0;
    for (let r = 0; r < 2; r++) for (let c = 0; c < 8; c++) win.setMatrixAt(k++, m4.makeTranslation(-0.49 + c * 0.14, 0.14 + r * 0.24, -(FR + 0.295)));
    pav.add(win);
    named('pavilion', pav, g);
    return g;
  };
})();
