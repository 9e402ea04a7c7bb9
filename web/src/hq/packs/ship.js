// The "ship" model pack: a container ship (about 200 m long, drawn at one unit to fifty
// metres), bow towards +Z. The hull is lofted from its cross-sections (boxy amidships, fine at
// the bow, with a bulbous bow under the waterline); containers stand in rows on deck ahead of
// the bridge, the funnel behind it, and the propeller and rudder at the stern.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.ship = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V } = kit;
    const named = kit.namer(g);
    const metal = kit.metalOf(0.3, 0.4);
    const L0 = -2.1, L1 = 2.15, DECK = 0.18, WL = -0.08;
    const beam = (z) => {
      if (z > 1.0) return 0.32 * Math.sqrt(Math.max(0, 1 - ((z - 1.0) / (L1 - 1.0)) ** 2));
      if (z < -1.5) return 0.32 - 0.1 * ((-1.5 - z) / (-1.5 - L0)) ** 2;
      return 0.32;
    };

    // Hull: sections along z, each a boxy U from the port deck edge down round the keel and
    // up to the starboard edge. Rows are doubled where the paint changes, so the boot-topping
    // stripe and the red bottom have sharp edges; the underwater body narrows at both ends.
    const red = new THREE.Color(0xb5332e), blue = new THREE.Color(0x2f5d9a), stripe = new THREE.Color(0xe9ecef);
    const half = [[1, DECK, blue], [1, WL + 0.02, blue], [1, WL + 0.02, stripe], [1, WL, stripe], [1, WL, red], [1, -0.2, red], [0.93, -0.255, red], [0.75, -0.28, red], [0, -0.28, red]];
    const sec = half.map(([x, y, c]) => [-x, y, c]).concat(half.slice(0, -1).reverse());
    const lowF = (z) => (z > 1.0 ? 1 - 0.5 * ((z - 1.0) / (L1 - 1.0)) : z < -1.5 ? 1 - 0.75 * ((-1.5 - z) / (-1.5 - L0)) : 1);
    const NZ = 48, NS = sec.length - 1;
    const pos = [], col = [], idx = [];
    for (let i = 0; i <= NZ; i++) {
      const z = L0 + ((L1 - L0) * i) / NZ, b = Math.max(beam(z), 0.004);
      for (const [x, y, c] of sec) {
        pos.push(b * x * (y < WL ? lowF(z) : 1), y, z);
        col.push(c.r, c.g, c.b);
      }
    }
    for (let i = 0; i < NZ; i++) {
      for (let j = 0; j < NS; j++) {
        const a = i * (NS + 1) + j, b = a + NS + 1;
        idx.push(a, b, a + 1, a + 1, b, b + 1);
      }
    }
    // Transom at the stern: a fan over the first section.
    const c0 = pos.length / 3;
    pos.push(0, DECK, L0); col.push(blue.r, blue.g, blue.b);
    for (let j = 0; j < NS; j++) idx.push(c0, j + 1, j);
    const hg = new THREE.BufferGeometry();
    hg.setAttribute('position', new THREE.Float32BufferAttribute(pos, 3));
    hg.setAttribute('color', new THREE.Float32BufferAttribute(col, 3));
    hg.setIndex(idx);
    hg.computeVertexNormals();
    const hull = new THREE.Mesh(hg, new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.5, metalness: 0.1, side: THREE.DoubleSide }));
    const deckS = new THREE.Shape();
    for (let i = 0; i <= NZ; i++) { const z = L0 + ((L1 - L0) * i) / NZ; i ? deckS.lineTo(beam(z), z) : deckS.moveTo(beam(z), z); }
    for (let i = NZ; i >= 0; i--) { const z = L0 + ((L1 - L0) * i) / NZ; deckS.lineTo(-beam(z), z); }
    const deck = new THREE.Mesh(new THREE.ShapeGeometry(deckS).rotateX(Math.PI / 2), mat(0x7f8c8d));
    deck.geometry.scale(1, 1, -1);
    deck.material.side = THREE.DoubleSide;
    deck.position.y = DECK;
    hull.add(deck);
    named('hull', hull);

    const bulb = new THREE.Mesh(new THREE.SphereGeometry(0.06, 16, 10), mat(0xb5332e));
    bulb.scale.set(1, 1, 3);
    bulb.position.set(0, -0.2, 2.08);
    named('bulbous bow', bulb);

    // Containers: bays along the deck, rows across, three tiers, in many owners' colours.
    const CL = 0.12, CW = 0.05, CH = 0.05;
    const palette = [0xc0392b, 0x2e86de, 0x27ae60, 0xe67e22, 0x8e44ad, 0x95a5a6, 0xf1c40f, 0x16a085].map((c) => new THREE.Color(c));
    const boxes = new THREE.InstancedMesh(new THREE.BoxGeometry(CW * 0.94, CH * 0.94, CL * 0.96), mat(0xffffff), 900);
    const m4 = new THREE.Matrix4();
    let k = 0, seed = 7;
    const rnd = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    for (let z = -1.2; z < 1.55; z += CL + 0.01) {
      const b = Math.min(beam(z), beam(z + CL)) - 0.02;
      const rows = Math.floor((2 * b) / CW);
      const tiers = z > 1.2 ? 2 : 3 + (z < 0.8 ? 1 : 0);
      for (let r = 0; r < rows; r++) {
        for (let t = 0; t < tiers; t++) {
          if (k >= 900) break;
          boxes.setMatrixAt(k, m4.makeTranslation(-((rows - 1) * CW) / 2 + r * CW, DECK + CH / 2 + t * CH, z + CL / 2));
          boxes.setColorAt(k++, palette[Math.floor(rnd() * palette.length)]);
        }
      }
    }
    boxes.count = k;
    named('containers', boxes);

    const br = new THREE.Group();
    const white = mat(0xdfe3e8);
    const house = new THREE.Mesh(new THREE.BoxGeometry(0.5, 0.42, 0.22), white);
    house.position.set(0, DECK + 0.21, -1.45);
    br.add(house);
    const top = new THREE.Mesh(new THREE.BoxGeometry(0.7, 0.08, 0.18), white);
    top.position.set(0, DECK + 0.46, -1.43);
    br.add(top);
    const glass = new THREE.Mesh(new THREE.BoxGeometry(0.68, 0.035, 0.185), mat(0x274c77));
    glass.position.set(0, DECK + 0.46, -1.43);
    br.add(glass);
    for (let t = 0; t < 4; t++) {
      const band = new THREE.Mesh(new THREE.BoxGeometry(0.505, 0.015, 0.225), mat(0x5c7d9a));
      band.position.set(0, DECK + 0.08 + t * 0.09, -1.45);
      br.add(band);
    }
    named('bridge', br);

    const fun = new THREE.Group();
    const f = new THREE.Mesh(new THREE.BoxGeometry(0.16, 0.5, 0.14), mat(0xe9c46a));
    f.position.set(0, DECK + 0.4, -1.72);
    fun.add(f);
    const cap = new THREE.Mesh(new THREE.BoxGeometry(0.165, 0.05, 0.145), mat(0x495057 + 0x202020));
    cap.position.set(0, DECK + 0.67, -1.72);
    fun.add(cap);
    named('funnel', fun);

    const boat = new THREE.Mesh(new THREE.CapsuleGeometry(0.025, 0.09, 4, 10).rotateX(Math.PI / 2), mat(0xff7f11));
    boat.position.set(0.3, DECK + 0.2, -1.48);
    named('lifeboat', boat);

    const prop = new THREE.Group();
    prop.add(new THREE.Mesh(new THREE.CylinderGeometry(0.02, 0.03, 0.06, 12).rotateX(Math.PI / 2), metal(0xd4a373)));
    for (let i = 0; i < 5; i++) {
      const b = new THREE.Mesh(new THREE.BoxGeometry(0.04, 0.12, 0.008), metal(0xd4a373, 0.3));
      b.geometry.translate(0, 0.06, 0);
      b.rotation.z = (i / 5) * Math.PI * 2;
      b.rotation.y = 0.4;
      const h = new THREE.Group();
      h.rotation.z = (i / 5) * Math.PI * 2;
      b.rotation.z = 0;
      h.add(b);
      prop.add(h);
    }
    prop.position.set(0, -0.17, L0 - 0.03);
    named('propeller', prop);
    const rud = new THREE.Mesh(new THREE.BoxGeometry(0.015, 0.2, 0.09), mat(0xb5332e));
    rud.position.set(0, -0.14, L0 - 0.11);
    named('rudder', rud);

    const anchors = new THREE.Group();
    for (const sx of [-1, 1]) {
      const a = new THREE.Mesh(new THREE.BoxGeometry(0.01, 0.05, 0.03), metal(0x9aa5b1));
      a.position.set(sx * beam(1.85) + sx * 0.006, 0.1, 1.85);
      anchors.add(a);
    }
    named('anchors', anchors);
    const mast = new THREE.Group();
    mast.add(new THREE.Mesh(new THREE.CylinderGeometry(0.01, 0.01, 0.3, 8), metal(0xdfe3e8)));
    mast.children[0].position.set(0, DECK + 0.15, 1.9);
    const yard = new THREE.Mesh(new THREE.BoxGeometry(0.12, 0.01, 0.01), metal(0xdfe3e8));
    yard.position.set(0, DECK + 0.25, 1.9);
    mast.add(yard);
    named('mast', mast);
    return g;
  };
})();
