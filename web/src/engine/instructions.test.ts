// The diagram instruction text teaches the model this engine's language: every type the
// engine knows is taught there, and every type taught there is drawn.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { textOf, walk } from "../card/render/vnode";
import { ALL_TYPES, FlatEngine, ICON_WORDS, PART_TYPES } from ".";
import { parseLine, type Fields } from "./model";

const TEXT = readFileSync(new URL("../../../resources/instructions/diagram.txt", import.meta.url), "utf8");
const LINES = TEXT.split("\n");
/** Every example line of the text, parsed. */
const EXAMPLES: Fields[] = LINES.filter((l) => l.startsWith('{"t":')).map((l) => {
  const f = parseLine(l);
  if (f === null || typeof f === "string") throw new Error(`example line does not parse: ${l}`);
  return f;
});
/** Every type the text names in a "t" anywhere, examples and sentences alike. */
const NAMED = new Set([...TEXT.matchAll(/"t":"([a-z0-9_]+)"/g)].map((m) => m[1]));

describe("the diagram instruction text", () => {
  it("opens with its role and has its sections", () => {
    expect(LINES[0]).toBe("You turn something a person selected on their screen into a step-by-step diagram.");
    const heads = LINES.filter((l) => l.startsWith("# ")).map((l) => l.slice(2));
    expect(heads).toEqual([
      "How your output is used",
      "Output format",
      "Steps",
      "Structures",
      "Figures",
      "Ready-made pictures",
      "Make it a picture whatever the input",
      "How to make it a good explanation",
      "The library of ready-made 3D models",
      "How to make a good 3D explanation",
    ]);
  });

  it("teaches exactly the types the engine knows", () => {
    expect([...NAMED].sort()).toEqual([...ALL_TYPES].sort());
    // Each with an example line of its own.
    expect([...new Set(EXAMPLES.map((e) => String(e.t)))].sort()).toEqual([...ALL_TYPES].sort());
  });

  it("has example lines the engine takes, every one", () => {
    const e = new FlatEngine();
    expect(e.feed(EXAMPLES.map((x) => JSON.stringify(x)).join("\n") + "\n")).toEqual([]);
  });

  it("draws every part type from its example, with its words", () => {
    for (const t of PART_TYPES) {
      const part = EXAMPLES.find((x) => x.t === t) as Fields;
      const e = new FlatEngine();
      const others = t === "link" ? [{ t: "box", id: part.from, label: "From" }, { t: "box", id: part.to, label: "To" }] : t === "note" ? [{ t: "box", id: part.on, label: "On" }] : [];
      const members = t === "group" ? [{ t: "box", id: "member", label: "Member", in: part.id }] : [];
      const lines = [{ t: "scene", title: "", layout: "graph" }, ...others, part, ...members].map((x) => JSON.stringify(x)).join("\n");
      expect(e.feed(lines), t).toEqual([]);
      e.end();
      const tree = e.sheet(-1).tree;
      const layer = (name: string) => tree.children.find((c) => typeof c !== "string" && c.attrs.class === name);
      const drawn = [layer("marks"), layer("links"), layer("parts")];
      const strokes = drawn.flatMap((l) => (l ? [...walk(l)] : [])).filter((el) => el.tag === "path");
      expect(strokes.length, `${t} draws strokes`).toBeGreaterThan(t === "text" ? -1 : 0);
      const words = drawn.map((l) => (l ? textOf(l) : "")).join(" ");
      const label = String(part.label ?? part.text ?? "");
      if (label !== "") expect(words, `${t} shows its label`).toContain(label);
    }
  });

  it("lists exactly the ready-made pictures the engine draws", () => {
    const section = TEXT.slice(TEXT.indexOf("# Ready-made pictures"), TEXT.indexOf("# Make it a picture"));
    const named = new Set<string>();
    for (const m of section.matchAll(/(?:^|[:,.] |\()([a-z]+)(?=[,.)]| \()/gm)) named.add(m[1]);
    for (const w of ICON_WORDS) expect(named.has(w), w).toBe(true);
  });

  it("shows a whole example diagram that draws every step", () => {
    const start = LINES.findIndex((l) => l.startsWith('{"t":"scene","title":"TCP'));
    const end = LINES.findIndex((l, i) => i > start && !l.startsWith("{"));
    const e = new FlatEngine();
    expect(e.feed(LINES.slice(start, end).join("\n") + "\n")).toEqual([]);
    expect(e.steps.map((s) => s.title)).toEqual(["Before anything is sent", "SYN", "SYN-ACK", "ACK"]);
  });
});
