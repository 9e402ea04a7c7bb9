import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import preact from "@preact/preset-vite";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { resolve } from "node:path";

// Every window loads one of these pages from brisklet://localhost/<page>.html,
// so each is its own entry and lands at the root of the output.
const pages = [
  "card",
  "export",
  "index",
  "mark",
  "overlay",
  "panel",
  "permhelper",
  "pill",
  "pointer",
  "task",
  "tour",
] as const;

// The main window's entry is called "main" so its script and style are named after it.
const entryName = (page: string) => (page === "index" ? "main" : page);

// The built-in sample answers are also served beside the pages, as samples/<name>.ndjson.
// Their one copy stays in resources/samples, which the native side links in as well.
const samplesDir = resolve(import.meta.dirname, "../resources/samples");
function sampleScripts(): Plugin {
  return {
    name: "brisklet-sample-scripts",
    apply: "build",
    generateBundle() {
      for (const file of readdirSync(samplesDir).filter((f) => f.endsWith(".jsonl")).sort()) {
        this.emitFile({
          type: "asset",
          fileName: `samples/${file.slice(0, -".jsonl".length)}.ndjson`,
          source: readFileSync(resolve(samplesDir, file)),
        });
      }
    },
  };
}

// The stage's model packs: plain scripts served as engine/packs/<name>.js, which the 3D
// engine loads when a scene asks for their model. They take three.js, the material maker and
// the geometry kit (src/hq/kit.ts) from the engine.
// The library's catalogue of them goes along as engine/packs/catalog.txt.
const packsDir = resolve(import.meta.dirname, "src/hq/packs");
function modelPacks(): Plugin {
  return {
    name: "brisklet-model-packs",
    apply: "build",
    generateBundle() {
      for (const file of readdirSync(packsDir).filter((f) => f.endsWith(".js") || f === "catalog.txt").sort()) {
        this.emitFile({ type: "asset", fileName: `engine/packs/${file}`, source: readFileSync(resolve(packsDir, file)) });
      }
    },
  };
}

// The Library page's small picture of each model, made by tools/library-gallery from the
// stage's own drawing, served as library/<id>.jpg.
const picturesDir = resolve(import.meta.dirname, "src/main/library/pictures");
function libraryPictures(): Plugin {
  return {
    name: "brisklet-library-pictures",
    apply: "build",
    generateBundle() {
      if (!existsSync(picturesDir)) return;
      for (const file of readdirSync(picturesDir).filter((f) => /^[A-Za-z0-9_-]+\.jpg$/.test(f)).sort()) {
        this.emitFile({ type: "asset", fileName: `library/${file}`, source: readFileSync(resolve(picturesDir, file)) });
      }
    },
  };
}

// The 3D engine is one self-contained script at a fixed address, engine/brisklet-hq.js,
// which the stage page loads from its own scheme.
const engineEntry = "engine/brisklet-hq";

export default defineConfig({
  // Pages and assets are served from the root of the custom scheme.
  base: "/",
  // Kept beside the dependencies even when a run takes the project's root as its own (the
  // benchmarks in bench/).
  cacheDir: resolve(import.meta.dirname, "node_modules/.vite"),
  plugins: [preact(), sampleScripts(), modelPacks(), libraryPictures()],
  build: {
    target: "es2022",
    outDir: "dist",
    // The pages run under a policy whose script-src allows only 'self' and the
    // hashes of the bundled .js files: no inline script may end up in a page,
    // and the module-preload polyfill would be one.
    modulePreload: { polyfill: false },
    // Every asset is a file of its own, so that the policy's hash list covers
    // every script and no data: URL replaces a file.
    assetsInlineLimit: 0,
    // The main window carries the rich-text editor and the highlighter; it is read from the
    // program itself, not over a network, so one larger file costs nothing here.
    chunkSizeWarningLimit: 1200,
    rollupOptions: {
      input: {
        ...Object.fromEntries(pages.map((p) => [entryName(p), resolve(import.meta.dirname, `${p}.html`)])),
        [engineEntry]: resolve(import.meta.dirname, "src/hq/main.ts"),
      },
      output: {
        entryFileNames: (chunk) => (chunk.name === engineEntry ? `${engineEntry}.js` : "assets/[name]-[hash].js"),
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
