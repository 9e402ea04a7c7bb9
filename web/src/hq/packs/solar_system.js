// The "solar_system" model pack: the Sun and its eight planets on their orbits, in order out
// from the Sun, sizes and distances squeezed so that all of them fit in one picture.
(() => {
  'use strict';
  const packs = (window.__blhqPacks = window.__blhqPacks || {});
  packs.solar_system = (THREE, mat, kit) => {
    const g = new THREE.Group();
    const { V, M, at, two, clear, weld, ball, tubeGeometry: tube, latheGeometry: lathe, merge, span, manyAt: many, split } = kit;
    const part = kit.namer(g);
    const rnd = kit.random(7);
    part('Sun', M(new THREE.SphereGeometry(0.75, 48, 32), mat(0xffb52e, { emissive: 0xd9731c })));
    // Stripes made from colours on the vertices, for the gas giants.
    const banded = (r, cols, k) => {
      const geo = new THREE.SphereGeometry(r, 40, 28), p = geo.attributes.position, c = [];
      const tmp = new THREE.Color();
      for (let i = 0; i < p.count; i++) {
        const y = p.getY(i) / r, j = Math.floor((Math.sin(y * k) * 0.5 + 0.5) * cols.length * 0.999);
        tmp.setHex(cols[j]); c.push(tmp.r, tmp.g, tmp.b);
      }
      geo.setAttribute('color', new THREE.Float32BufferAttribute(c, 3));
      return geo;
    };
    const vc = () => new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.6 });
    const list = [
      ['Mercury', 1.25, 0.1, 0xa6a6a6], ['Venus', 1.6, 0.17, 0xe3bb76], ['Earth', 2.0, 0.18, 0x3a7bd5],
      ['Mars', 2.4, 0.13, 0xc1440e], ['Jupiter', 3.25, 0.46, null], ['Saturn', 4.05, 0.38, null],
      ['Uranus', 4.7, 0.27, 0x7fd6e0], ['Neptune', 5.25, 0.26, 0x3f5fd4],
    ];
    const orbits = new THREE.Group();
    list.forEach(([name, r, size, col], i) => {
      const a = 2.9 - i * 0.37;
      const x = Math.cos(a) * r, z = Math.sin(a) * r;
      let geo = new THREE.SphereGeometry(size, 32, 22), m = mat(col);
      if (name === 'Jupiter') geo = banded(size, [0xc99a6b, 0xe8d3b0, 0xb5764a], 9), m = vc();
      if (name === 'Saturn') geo = banded(size, [0xe3cf9a, 0xcfb079], 7), m = vc();
      const planet = part(name, at(M(geo, m), x, 0, z));
      if (name === 'Saturn') {
        const ring = M(new THREE.RingGeometry(size * 1.3, size * 2.2, 48), two(mat(0xd9c08a, { opacity: 0.8 })));
        ring.rotation.x = -Math.PI / 2 + 0.45;
        planet.add(ring);
      }
      if (name === 'Earth') part('Moon', at(M(new THREE.SphereGeometry(0.06, 16, 12), mat(0xd0d0d0)), x + 0.3, 0.1, z));
      const o = M(new THREE.TorusGeometry(r, 0.014, 4, 160), mat(0x9aa3b6, { opacity: 0.75 }));
      o.rotation.x = Math.PI / 2;
      orbits.add(o);
    });
    part('orbits', orbits);
    const rocks = [];
    for (let i = 0; i < 420; i++) {
      const a = rnd() * Math.PI * 2, r = 2.7 + rnd() * 0.3;
      rocks.push([Math.cos(a) * r, (rnd() - 0.5) * 0.08, Math.sin(a) * r, [rnd() * 3, rnd() * 3, 0], 0.5 + rnd()]);
    }
    part('asteroid belt', many(new THREE.IcosahedronGeometry(0.025, 0), mat(0x9c8e7e), rocks));
    g.rotation.x = 0.25;
    return g;
  };
})();
