// Opens each model named in ?models=a,b,c on the engine, turns the camera to four views and
// sends a picture of each to the preview server, then the pack's facts (its named pieces,
// triangles, build time and any failure).
"use strict";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The engine's clock and animation loop run on a time of the preview's own, so that the same
// packs give the same pictures to the pixel however busy the machine is: each frame moves the
// time on by a tenth of a second (the longest step the engine takes), and frames are drawn
// only when the preview asks for them, so a view is pictured after exactly as many frames
// as every other.
const realNow = performance.now.bind(performance);
const loop = { time: 0, budget: 0, next: null, asked: false };
Object.defineProperty(performance, "now", { configurable: true, value: () => loop.time });
const realFrame = window.requestAnimationFrame.bind(window);
function pump() {
  if (loop.asked || loop.budget <= 0 || !loop.next) return;
  loop.asked = true;
  realFrame(() => {
    loop.asked = false;
    const fn = loop.next;
    loop.next = null;
    loop.budget--;
    loop.time += 100;
    fn(loop.time);
    pump();
  });
}
window.requestAnimationFrame = (fn) => {
  loop.next = fn;
  pump();
  return 0;
};
// Draws n frames of the engine's loop, then holds it.
async function frames(n) {
  loop.budget = n;
  pump();
  await until(() => loop.budget <= 0 && !loop.asked, 60000, `${n} frames`);
}
async function until(test, ms, what) {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(30);
  }
}
const send = (path, body) => fetch(path, { method: "POST", body });

function facts(name) {
  const THREE = window.__previewTHREE;
  const build = window.__blhqPacks && window.__blhqPacks[name];
  if (!build) return { names: [], triangles: 0, meshes: 0 };
  const mat = (c) => new THREE.MeshStandardMaterial({ color: c });
  const g = build(THREE, mat, window.__previewKit);
  const names = [];
  let triangles = 0, meshes = 0;
  g.traverse((o) => {
    if (o !== g && o.name) names.push(o.name);
    if (o.isMesh || o.isInstancedMesh) {
      meshes++;
      const geo = o.geometry;
      const n = geo.index ? geo.index.count / 3 : geo.attributes.position.count / 3;
      triangles += n * (o.isInstancedMesh ? o.count : 1);
    }
  });
  return { names, triangles, meshes };
}

async function main() {
  const q = new URLSearchParams(location.search);
  const views = ["angle", "front", "side", "top"];
  await until(() => window.blhq, 10000, "the engine");
  for (const name of (q.get("models") || "").split(",").filter(Boolean)) {
    const steps = views.map((v) => `bl.step(${JSON.stringify(v)}, { view: ${JSON.stringify(v)} });`).join("\n");
    const code = `bl.title(${JSON.stringify(name)});\nbl.model(${JSON.stringify(name)});\n${steps}`;
    let result = {}, error = "";
    try {
      window.blhq.prepare(code);
      await until(() => window.blhq.prepared(), 15000, `the pack ${name}`);
      const t0 = realNow();
      result = JSON.parse(window.blhq.run(code));
      result.buildMs = Math.round(realNow() - t0);
      Object.assign(result, facts(name));
      for (let i = 0; i < views.length && result.ok; i++) {
        window.blhq.goto(i);
        await frames(30);
        const ask = { frame: null };
        window.dispatchEvent(new CustomEvent("blhq:draw", { detail: ask }));
        if (ask.frame) await send(`/shot/${name}-${i}.png`, ask.frame.toDataURL("image/png"));
      }
    } catch (e) {
      error = String(e);
    }
    await send(`/result/${name}`, JSON.stringify({ name, error, ...result }));
  }
  await send("/done", "");
}
main().catch((e) => send("/done", String(e)));
