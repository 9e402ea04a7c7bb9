// Opens each model named in ?models=a,b,c on the engine, turns the camera to four views and
// sends a picture of each to the preview server, then the pack's facts (its named pieces,
// triangles, build time and any failure).
"use strict";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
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
  const g = build(THREE, mat);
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
      const t0 = performance.now();
      result = JSON.parse(window.blhq.run(code));
      result.buildMs = Math.round(performance.now() - t0);
      Object.assign(result, facts(name));
      for (let i = 0; i < views.length && result.ok; i++) {
        window.blhq.goto(i);
        await sleep(2000);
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
