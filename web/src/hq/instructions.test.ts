import { readFileSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { BL_CALLS, READY_MODELS, lerp, packOf, packsNeeded } from "./calls";
import { parseCatalog, readyModelLine } from "./catalog";

const dir = resolve(import.meta.dirname, "../../../resources/instructions");
const text = readFileSync(resolve(dir, "picture-3d.txt"), "utf8");
const diagram = readFileSync(resolve(dir, "diagram.txt"), "utf8");
const catalog = parseCatalog(readFileSync(resolve(import.meta.dirname, "packs/catalog.txt"), "utf8"));

function section(all: string, heading: string): string {
  const start = all.indexOf(`\n# ${heading}\n`);
  if (start < 0) return "";
  const body = all.slice(start + heading.length + 4);
  const end = body.indexOf("\n# ");
  return end < 0 ? body : body.slice(0, end);
}

describe("the 3D picture instruction text", () => {
  it("opens with its sentence and has its sections in order", () => {
    expect(text.split("\n")[0]).toBe(
      "You turn something a person selected on their screen, or a question they asked, into an animated, step-by-step picture that explains it.",
    );
    const headings = [...text.matchAll(/^# (.+)$/gm)].map((m) => m[1]);
    expect(headings.slice(0, 8)).toEqual([
      "How your output is used",
      "First choose the kind of picture",
      "What the stage gives you",
      "How motion works",
      "What makes it good",
      "Rules",
      "Ready-made models",
      "Flat diagrams",
    ]);
  });

  it("teaches every call of the scene language and no other", () => {
    const taught = new Set([...text.matchAll(/\bbl\.([A-Za-z_$][\w$]*)\s*\(/g)].map((m) => m[1]));
    expect([...taught].sort()).toEqual([...BL_CALLS].sort());
    // Each call has its own entry, with its arguments, in the list of calls.
    const list = section(text, "What the stage gives you");
    for (const name of BL_CALLS) expect(list).toMatch(new RegExp(`^- bl\\.${name}\\(`, "m"));
  });

  it("lists exactly the ready-made models, one a line", () => {
    const lines = section(text, "Ready-made models").split("\n").filter((l) => l.startsWith("- "));
    expect(lines.map((l) => l.slice(2, l.indexOf(":")))).toEqual([...READY_MODELS]);
  });

  // The list tells each model with its name and the parts a scene may name, as the library's
  // catalogue has them. BRISKLET_WRITE_READY_MODELS=1 writes the list anew from the catalogue.
  it("tells each ready-made model with the parts of its catalogue line", () => {
    const want = catalog.map(readyModelLine);
    const body = section(text, "Ready-made models");
    const have = body.split("\n").filter((l) => l.startsWith("- "));
    if (process.env.BRISKLET_WRITE_READY_MODELS === "1" && have.join("\n") !== want.join("\n")) {
      const start = text.indexOf(have[0]);
      const end = text.indexOf(have[have.length - 1]) + have[have.length - 1].length;
      writeFileSync(resolve(dir, "picture-3d.txt"), text.slice(0, start) + want.join("\n") + text.slice(end));
      return;
    }
    expect(have).toEqual(want);
  });

  // The flat diagram text lists the same library, so that a diagram about a model the person
  // has open names its parts as the model does.
  it("is matched by the diagram text's list of the library's models", () => {
    const lines = section(diagram, "The library of ready-made 3D models").split("\n").filter((l) => l.startsWith("- "));
    expect(lines).toEqual(catalog.map(readyModelLine));
  });

  it("carries the flat diagram language of the diagram text, word for word", () => {
    const from = diagram.indexOf("# Output format");
    const to = diagram.indexOf("# The library of ready-made 3D models");
    expect(from).toBeGreaterThan(0);
    expect(to).toBeGreaterThan(from);
    const flat = diagram.slice(from, to).trimEnd();
    expect(text.slice(text.indexOf("\n# Flat diagrams\n"))).toContain(flat);
  });
});

describe("scene helpers", () => {
  it("finds the packs a scene asks for, once each, and only packs", () => {
    expect(packsNeeded("bl.model('heart'); bl.model(\"heart\"); bl.model('dna'); bl.model('x.y')")).toEqual(["heart", "dna"]);
    expect(packsNeeded("bl.model('water'); bl.model('water_molecule'); bl.model('unknown')")).toEqual(["water_molecule"]);
    expect(packsNeeded("// no models")).toEqual([]);
  });

  it.each([
    ["jet_engine", "jet_engine"],
    ["water", "water_molecule"],
    ["Heart", null],
    ["constructor", null],
    ["__proto__", null],
  ])("the model name %s loads the pack %s", (name, pack) => {
    expect(packOf(name)).toBe(pack);
  });

  it.each([
    [0, 10, 0.25, 2.5],
    [0, 10, -1, 0],
    [0, 10, 2, 10],
    [0, 10, Number.NaN, 0],
  ])("lerp(%s, %s, %s) is %s", (a, b, t, want) => {
    expect(lerp(a, b, t)).toBe(want);
  });

  it("lerps arrays and vectors", () => {
    expect(lerp([0, 2], [2, 4], 0.5)).toEqual([1, 3]);
    expect(lerp({ x: 0, y: 0, z: 0 }, { x: 2, y: 4, z: 6 }, 0.5)).toEqual({ x: 1, y: 2, z: 3 });
  });
});
