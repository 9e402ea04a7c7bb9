import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { parseScript } from "../script";
import { CardRenderer, DrawingSurface, ICON_NAMES, isPathData } from ".";
import { textOf, walk, type NodeLike, type VElement } from "./vnode";

function render(lines: object[], step = 0): VElement {
  const text = lines.map((l) => JSON.stringify(l)).join("\n");
  return CardRenderer.fromScript(text).seek(step);
}

// The group drawn for shape `id`, if any.
function group(svg: VElement, id: string): VElement | undefined {
  return [...walk(svg)].find((e) => e.attrs["data-id"] === id);
}

function tags(e: VElement | undefined): string[] {
  return e ? [...walk(e)].map((n) => n.tag).slice(1) : [];
}

const card = { t: "card", title: "t", w: 560, h: 340 };
const step = { t: "step", title: "s", say: "x" };

describe("drawing each kind", () => {
  it.each([
    ["box with text", { t: "box", id: "a", x: 20, y: 20, w: 100, h: 40, text: "hi" }, ["path", "text"], "hi"],
    ["box fitted to its text", { t: "box", id: "a", x: 20, y: 20, text: "fit me" }, ["path", "text"], "fit me"],
    ["circle", { t: "circle", id: "a", x: 100, y: 100, r: 30, text: "c" }, ["path", "text"], "c"],
    ["ellipse", { t: "ellipse", id: "a", x: 100, y: 100, rx: 50, ry: 20 }, ["path"], ""],
    ["dot", { t: "dot", id: "a", x: 10, y: 10 }, ["path"], ""],
    ["poly", { t: "poly", id: "a", points: [[0, 0], [50, 0], [25, 40]] }, ["path"], ""],
    ["open poly", { t: "poly", id: "a", points: [[0, 0], [50, 0], [25, 40]], open: true }, ["path"], ""],
    ["path", { t: "path", id: "a", d: "M 10 10 C 40 0 60 40 90 10 Z" }, ["path"], ""],
    ["line", { t: "line", id: "a", from: [0, 0], to: [100, 0] }, ["path"], ""],
    ["polyline", { t: "line", id: "a", points: [[0, 0], [50, 20], [100, 0]] }, ["path"], ""],
    ["arrow with label", { t: "arrow", id: "a", from: [10, 10], to: [200, 10], label: "go" }, ["path", "text"], "go"],
    ["flowing arrow", { t: "arrow", id: "a", from: [10, 10], to: [200, 10], flow: true }, ["path", "circle", "animateMotion"], ""],
    ["text", { t: "text", id: "a", x: 10, y: 10, text: "hello", align: "center", bold: true }, ["text", "tspan"], "hello"],
    ["brace", { t: "brace", id: "a", from: [10, 100], to: [200, 100], label: "all" }, ["path", "text"], "all"],
    ["icon", { t: "icon", id: "a", name: "rocket", x: 50, y: 50 }, ["g", "path"], ""],
    ["\"type\" in place of \"t\"", { type: "box", id: "a", x: 1, y: 1, w: 10, h: 10 }, ["path"], ""],
  ])("%s", (_name, line, expectTags, expectText) => {
    const svg = render([card, step, line]);
    const g = group(svg, "a");
    expect(g).toBeDefined();
    for (const t of expectTags) expect(tags(g)).toContain(t);
    expect(textOf(g!)).toBe(expectText);
  });

  it.each([
    ["a path that is not path data", { t: "path", id: "a", d: "M 0 0 L 10 10\" onload=\"x" }],
    ["a path without a move", { t: "path", id: "a", d: "L 10 10" }],
    ["an unknown icon", { t: "icon", id: "a", name: "unicorn", x: 1, y: 1 }],
    ["an arrow to a shape that is not there", { t: "arrow", id: "a", from: [0, 0], to: "ghost" }],
    ["a line with one point", { t: "line", id: "a", points: [[0, 0]] }],
    ["an unknown kind", { t: "hexagon", id: "a", x: 1, y: 1 }],
  ])("draws nothing for %s", (_name, line) => {
    expect(group(render([card, step, line]), "a")).toBeUndefined();
  });

  it("draws all the icon names", () => {
    expect(ICON_NAMES).toHaveLength(35);
    const lines = ICON_NAMES.map((name, i) => ({ t: "icon", id: `i${i}`, name, x: 40, y: 40 }));
    const svg = render([card, step, ...lines]);
    for (let i = 0; i < ICON_NAMES.length; i++) expect(tags(group(svg, `i${i}`))).toContain("path");
  });

  it("meets a shape's edge, or the side it names", () => {
    const svg = render([
      card,
      step,
      { t: "box", id: "b", x: 100, y: 100, w: 100, h: 50 },
      { t: "arrow", id: "a1", from: [0, 125], to: "b" },
      { t: "arrow", id: "a2", from: "b.bottom", to: [150, 300] },
    ]);
    const start = (id: string) => String([...walk(group(svg, id)!)].find((e) => e.tag === "path")!.attrs.d);
    // rough.js wobbles the ends by a point or two; the ends must still be at the edge.
    const end1 = start("a1").match(/([\d.]+) ([\d.]+)\s*$/)!;
    expect(Number(end1[1])).toBeGreaterThan(90);
    expect(Number(end1[1])).toBeLessThan(100);
    const first2 = start("a2").match(/^M\s*([\d.]+)[ ,]([\d.]+)/)!;
    expect(Math.abs(Number(first2[1]) - 150)).toBeLessThan(4);
    expect(Math.abs(Number(first2[2]) - 153)).toBeLessThan(4);
  });

  it.each([
    ["M 10 10 L 20 20 Z", true],
    ["m10,10 l5-5 c1 2 3 4 5 6z", true],
    ["M 1e2 3.5 A 5 5 0 1 0 10 10", true],
    ["M 0 0 L 1 1\"/><script>", false],
    ["<svg>", false],
    ["", false],
  ])("path data %j is %s", (d, ok) => {
    expect(isPathData(d)).toBe(ok);
  });
});

describe("steps", () => {
  const script = [
    card,
    { t: "step", title: "one" },
    { t: "box", id: "a", x: 10, y: 10, w: 40, h: 40 },
    { t: "box", id: "b", x: 100, y: 10, w: 40, h: 40 },
    { t: "step", title: "two" },
    { t: "hl", id: "a" },
    { t: "focus", ids: ["b"] },
    { t: "set", id: "b", text: "changed" },
    { t: "step", title: "three" },
    { t: "erase", ids: ["a"] },
    { t: "circle", id: "c", x: 200, y: 100, r: 20 },
    { t: "step", title: "four", clear: true },
    { t: "text", id: "d", x: 10, y: 10, text: "fresh page" },
  ];
  const ids = (svg: VElement) => [...walk(svg)].map((e) => e.attrs["data-id"]).filter((x) => x !== undefined);
  const hl = (svg: VElement) => [...walk(svg)].map((e) => e.attrs["data-hl"]).filter((x) => x !== undefined);

  it.each([
    [0, ["a", "b"], [], []],
    [1, ["a", "b"], ["a"], ["a"]],
    [2, ["b", "c"], [], []],
    [3, ["d"], [], []],
  ])("after step %i", (k, shapes, swashes, faded) => {
    const svg = render(script, k);
    expect(ids(svg)).toEqual(shapes);
    expect(hl(svg)).toEqual(swashes);
    expect(shapes.filter((id) => group(svg, id)!.attrs.opacity !== undefined)).toEqual(faded);
  });

  it("keeps a set from the step it happened on", () => {
    expect(textOf(group(render(script, 1), "b")!)).toBe("changed");
    expect(textOf(group(render(script, 0), "b")!)).toBe("");
    expect(textOf(group(render(script, 2), "b")!)).toBe("changed");
  });

  it("seeks to the same picture however it got there", () => {
    const text = readFileSync(resolve(import.meta.dirname, "../../../../resources/samples/tensors.jsonl"), "utf8");
    const whole = CardRenderer.fromScript(text);
    const streamed = new CardRenderer();
    for (const line of parseScript(text).lines) streamed.add(line);
    const count = whole.stepCount;
    expect(count).toBe(5);
    const first = whole.svg(2);
    // Back and forth, then the same step again: nothing depends on what came before.
    whole.svg(4);
    whole.svg(0);
    expect(whole.svg(2)).toBe(first);
    expect(streamed.svg(2)).toBe(first);
    expect(whole.svg(3)).not.toBe(first);
  });
});

describe("model text", () => {
  it("stays text, never markup", () => {
    const evil = '<img src=x onerror="alert(1)">';
    const svg = render([
      card,
      { t: "step", title: evil },
      { t: "box", id: "a", x: 1, y: 1, text: evil },
      { t: "arrow", id: "b", from: [0, 0], to: [100, 0], label: evil },
      { t: "text", id: "c", x: 1, y: 1, text: evil },
    ]);
    expect([...walk(svg)].some((e) => e.tag === "img")).toBe(false);
    for (const id of ["a", "b", "c"]) expect(textOf(group(svg, id)!)).toBe(evil);
    const markup = CardRenderer.fromScript([card, step, { t: "text", id: "c", x: 1, y: 1, text: evil }].map((l) => JSON.stringify(l)).join("\n")).svg(0);
    expect(markup).not.toContain("<img");
    expect(markup).toContain("&lt;img src=x onerror=\"alert(1)\"&gt;");
  });
});

describe("DrawingSurface", () => {
  // A document whose elements keep their children, enough to see which nodes were reused.
  type FakeEl = { tag: string; kids: unknown[]; setAttribute(): void; appendChild(c: unknown): void; replaceChildren(...c: unknown[]): void };
  const el = (tag: string): FakeEl => ({
    tag,
    kids: [],
    setAttribute() {},
    appendChild(c) {
      this.kids.push(c);
    },
    replaceChildren(...c) {
      this.kids = c;
    },
  });
  const doc = { createElementNS: (_ns: string, tag: string) => el(tag), createElement: el, createTextNode: (text: string) => ({ text }) as NodeLike };

  it("keeps the nodes of shapes that did not change while a step grows", () => {
    const host = el("div");
    const surface = new DrawingSurface(host, doc);
    const r = new CardRenderer();
    for (const l of parseScript('{"t":"card"}\n{"t":"step"}\n{"t":"box","id":"a","x":1,"y":1,"w":9,"h":9}\n').lines) r.add(l);
    surface.show(r.seek(0, true));
    const shapesLayer = () => ((host.kids[0] as FakeEl).kids[1] as FakeEl).kids;
    const first = shapesLayer()[0];
    for (const l of parseScript('{"t":"circle","id":"b","x":50,"y":50,"r":9}\n').lines) r.add(l);
    surface.show(r.seek(0, true));
    expect(shapesLayer()).toHaveLength(2);
    expect(shapesLayer()[0]).toBe(first);
    for (const l of parseScript('{"t":"set","id":"a","x":30}\n').lines) r.add(l);
    surface.show(r.seek(0, true));
    expect(shapesLayer()[0]).not.toBe(first);
  });
});
