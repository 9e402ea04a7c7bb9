// @vitest-environment jsdom
// One streamed diagram line on the overlay page: the "feed" message read, the line parsed, the
// diagram laid out and drawn, and the sheet put into the page's document. Run by hand:
//   cd web && npx vitest bench --run --root .. --config web/vite.config.ts overlay_draw
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { bench, describe } from "vitest";
import { DrawingSurface, type SurfaceHost } from "../web/src/card/render";
import type { DocLike } from "../web/src/card/render/vnode";
import { FlatEngine } from "../web/src/engine";
import { OverlayPage } from "../web/src/overlay/page";

const fixtures = resolve(import.meta.dirname, "../web/src/engine/fixtures");
const scenes = ["handshake", "graph", "tree"].map((n) => readFileSync(resolve(fixtures, `${n}.ndjson`), "utf8"));

function page(): OverlayPage {
  const host = document.createElement("div");
  const surface = new DrawingSurface(host as unknown as SurfaceHost, document as unknown as DocLike);
  return new OverlayPage({ send: () => {}, show: (draw) => (draw ? surface.show(draw().tree) : surface.clear()), wait: () => {} });
}

describe("a streamed line → drawn on the overlay", () => {
  for (const [i, name] of ["sequence", "graph", "tree and timeline"].entries()) {
    const lines = scenes[i].split("\n").filter((l) => l !== "");
    bench(`${name}: every line of the answer, one feed each`, () => {
      const p = page();
      p.handle({ fn: "reset", args: [] });
      for (const l of lines) p.handle({ fn: "feed", args: [`${l}\n`] });
      p.handle({ fn: "end", args: [] });
    });
    bench(`${name}: the last line, with the rest already drawn`, () => {
      const e = new FlatEngine();
      e.feed(lines.slice(0, -1).join("\n") + "\n");
      e.sheet(e.steps.length - 1);
      e.feed(`${lines[lines.length - 1]}\n`);
      e.sheet(e.steps.length - 1);
    });
  }
});
