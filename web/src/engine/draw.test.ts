// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { mount, textOf, toMarkup, walk, type VElement } from "../card/render/vnode";
import { FlatEngine } from ".";
import { textWidth } from "./ink";
import type { Rect } from "./ink";
import { layout } from "./layout";

const fixture = (name: string) => readFileSync(resolve(import.meta.dirname, "fixtures", `${name}.ndjson`), "utf8");

function load(text: string): FlatEngine {
  const e = new FlatEngine();
  expect(e.feed(text)).toEqual([]);
  expect(e.end()).toEqual([]);
  return e;
}

const layer = (tree: VElement, name: string) => tree.children.find((c): c is VElement => typeof c !== "string" && c.attrs.class === name) as VElement;
const overlaps = (a: Rect, b: Rect) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

describe("the handshake sequence", () => {
  const e = load(fixture("handshake"));

  it("has its five steps", () => {
    expect(e.title).toBe("TCP three-way handshake");
    expect(e.steps.map((s) => s.title)).toEqual(["Before anything is sent", "SYN", "SYN-ACK", "ACK", "Data can flow"]);
  });

  it("draws each step's states, messages and sends", () => {
    const words = (k: number) => textOf(e.sheet(k).tree);
    expect(words(0)).toContain("CLOSED");
    expect(words(0)).not.toContain("SYN seq=100");
    expect(words(1)).toContain("SYN-SENT");
    expect(words(1)).toContain("SYN seq=100");
    expect(words(3)).not.toContain("CLOSED");
    const sends = (k: number) => layer(e.sheet(k).tree, "sends").children.length;
    expect([0, 1, 2, 3, 4].map(sends)).toEqual([0, 1, 1, 1, 2]);
    // The caption is the step's own.
    expect(textOf(layer(e.sheet(4).tree, "caption"))).toContain("5. Data can flow");
  });

  it("puts the messages in rows in the order given, between the two lanes", () => {
    const p = layout(e.diagram);
    const ys = ["syn", "synack", "ack", "get", "ok"].map((id) => p.links.get(id)?.pts[0][1] ?? NaN);
    expect(ys).toEqual([...ys].sort((a, b) => a - b));
    expect(new Set(ys).size).toBe(5);
    const client = p.rects.get("client") as Rect;
    const server = p.rects.get("server") as Rect;
    expect(client.x + client.w).toBeLessThan(server.x);
    const syn = p.links.get("syn")?.pts ?? [];
    expect(Math.abs(syn[0][0] - (client.x + client.w / 2))).toBeLessThan(8);
    expect(Math.abs(syn[1][0] - (server.x + server.w / 2))).toBeLessThan(8);
  });

  it("keeps unchanged parts' nodes from one step to the next", () => {
    const keys = (k: number) => new Set(layer(e.sheet(k).tree, "parts").children.map((c) => (c as VElement).key));
    const kept = [...keys(0)].filter((k) => keys(1).has(k));
    // SYN changes the client's state and leaves the server as it was.
    expect(kept.some((k) => k?.startsWith("server|"))).toBe(true);
    expect(kept.some((k) => k?.startsWith("client|"))).toBe(false);
  });

  it("gives the same picture for the same diagram", () => {
    expect(toMarkup(load(fixture("handshake")).sheet(3).tree)).toBe(toMarkup(e.sheet(3).tree));
  });
});

describe("graphs", () => {
  const e = load(fixture("graph"));
  const p = layout(e.diagram);

  it("places no two parts on each other and keeps each group around its parts", () => {
    const parts = [...e.diagram.parts.values()].filter((x) => x.t !== "link" && x.t !== "group");
    for (const a of parts)
      for (const b of parts) if (a.id < b.id) expect(overlaps(p.rects.get(a.id) as Rect, p.rects.get(b.id) as Rect), `${a.id} / ${b.id}`).toBe(false);
    for (const [member, group] of [["web", "dc"], ["db", "dc"], ["browser", "home"]]) {
      const m = p.rects.get(member) as Rect;
      const g = p.rects.get(group) as Rect;
      expect(m.x >= g.x && m.y >= g.y && m.x + m.w <= g.x + g.w && m.y + m.h <= g.y + g.h, `${member} in ${group}`).toBe(true);
    }
  });

  it("sets parts that are not joined in rows instead of one long line", () => {
    const boxes = Array.from({ length: 9 }, (_, i) => `{"t":"box","id":"b${i}","label":"Box ${i}"}`).join("\n");
    const apart = layout(load(`{"t":"scene","layout":"graph","dir":"right"}\n${boxes}\n`).diagram);
    const rows = new Set([...apart.rects.values()].map((r) => Math.round(r.y)));
    expect(rows.size).toBeGreaterThan(1);
    expect(apart.w).toBeLessThan(apart.h * 4);
    const rects = [...apart.rects.values()];
    for (const a of rects) for (const b of rects) if (a !== b) expect(overlaps(a, b)).toBe(false);
    // Joined, the same boxes form one chain along the direction.
    const chain = Array.from({ length: 8 }, (_, i) => `{"t":"link","from":"b${i}","to":"b${i + 1}"}`).join("\n");
    const joined = layout(load(`{"t":"scene","layout":"graph","dir":"right"}\n${boxes}\n${chain}\n`).diagram);
    expect(new Set([...joined.rects.values()].map((r) => Math.round(r.y))).size).toBe(1);
  });

  it("runs links along the scene's direction", () => {
    const browser = p.rects.get("browser") as Rect;
    const dns = p.rects.get("dns") as Rect;
    expect(dns.x).toBeGreaterThan(browser.x + browser.w);
  });

  it("fades what a step does not focus on, and highlights what it marks", () => {
    const parts = layer(e.sheet(2).tree, "parts").children as VElement[];
    const faded = parts.filter((c) => c.attrs.opacity !== undefined).map((c) => c.key?.split("|")[0]);
    expect(faded.sort()).toEqual(["browser", "dns", "req"]);
    // The frame around the focused server and store stays clear; the other one fades.
    const frames = layer(e.sheet(2).tree, "marks").children as VElement[];
    const frame = (id: string) => frames.find((c) => c.key?.startsWith(`${id}|`));
    expect(frame("dc")?.attrs.opacity).toBeUndefined();
    expect(frame("home")?.attrs.opacity).toBe(0.3);
    const marked = (k: number) => [...walk(e.sheet(k).tree)].some((el) => el.attrs.stroke === "#ffe066");
    expect(marked(1)).toBe(true);
    expect(marked(0)).toBe(false);
  });

  it("shows a changed row from its step on", () => {
    expect(textOf(e.sheet(2).tree)).not.toContain("200 OK");
    expect(textOf(layer(e.sheet(3).tree, "parts"))).toContain("200 OK");
  });
});

describe("words", () => {
  it("become text nodes only, whatever they hold", () => {
    const e = load('{"t":"scene","title":"<img src=x onerror=alert(1)>"}\n{"t":"box","id":"a","label":"<script>alert(1)</script>"}\n');
    const svg = mount(e.sheet(-1).tree, document) as unknown as SVGSVGElement;
    document.body.append(svg);
    expect(svg.querySelector("script, img")).toBeNull();
    expect(svg.textContent).toContain("<script>alert(1)</script>");
    expect(svg.textContent).toContain("<img src=x onerror=alert(1)>");
    svg.remove();
  });

  it("measure ideographs as wide as they are and break lines without spaces", () => {
    expect(textWidth("网页加载", 20)).toBeGreaterThan(textWidth("abcd", 20) * 1.5);
    const box = (label: string) => layout(load(`{"t":"box","id":"a","label":"${label}"}\n`).diagram).rects.get("a") as Rect;
    expect(box("网页加载网页加载").w).toBeGreaterThan(box("abcdefgh").w + 40);
    const wide = load('{"t":"box","id":"a","label":"网页加载网页加载网页加载网页加载网页加载"}\n');
    expect(box("网页加载网页加载网页加载网页加载网页加载").w).toBeLessThanOrEqual(230);
    const label = [...walk(wide.sheet(-1).tree)].find((el) => el.tag === "text" && textOf(el).includes("网"));
    expect(label?.children.length).toBeGreaterThan(1);
  });
});

describe("figures", () => {
  it("draw a tree's nodes, a timeline's events and a chart's bars", () => {
    const e = load(fixture("tree"));
    const words = textOf(e.sheet(3).tree);
    for (const w of ["+", "×", "2 + 12 = 14", "result 14", "tokens", "parse tree"]) expect(words).toContain(w);
    // The tree's node named by the step's "hl" is marked in that step only.
    const swashes = (k: number) => [...walk(layer(e.sheet(k).tree, "parts"))].filter((el) => el.attrs.stroke === "#ffe066").length;
    expect(swashes(1)).toBeGreaterThan(0);
    expect(swashes(2)).toBe(0);
  });

  it.each([
    ["bar", 3],
    ["pie", 3],
    ["line", 1],
  ])("a %s chart draws its values", (kind, _n) => {
    const e = load(`{"t":"chart","id":"c","kind":"${kind}","items":[{"label":"a","value":1},{"label":"b","value":3},{"label":"c","value":"2"},{"label":"bad","value":"x"}]}\n`);
    const words = textOf(e.sheet(-1).tree);
    expect(words).toContain("a");
    expect(words).not.toContain("bad");
    expect([...walk(e.sheet(-1).tree)].filter((el) => el.tag === "path").length).toBeGreaterThan(3);
  });
});
