// The laid-out geometry of drawings, counted: arrows that run through the shapes they join
// or across each other, highlights that leave the arrow they mark, and labels that cover
// other words or a shape. Every script here must come out with none of them.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { parseScript } from "../script";
import { layoutStep, type LaidOut, type StepLayout } from "./draw";
import { Scene } from "./scene";

type XY = [number, number];
type Box = LaidOut["box"];

function sceneOf(text: string): Scene {
  const scene = new Scene();
  for (const line of parseScript(text).lines) scene.add(line);
  return scene;
}

const script = (lines: object[]) => lines.map((l) => JSON.stringify(l)).join("\n") + "\n";
const sample = (name: string) => readFileSync(resolve(import.meta.dirname, `../../../../resources/samples/${name}.jsonl`), "utf8");

// Strictly inside a shape's outline, a point of stroke width clear of it.
function inside(p: XY, s: LaidOut): boolean {
  const b = s.box;
  if (s.outline === "ellipse") {
    const dx = (p[0] - b.x - b.w / 2) / (b.w / 2 - 1);
    const dy = (p[1] - b.y - b.h / 2) / (b.h / 2 - 1);
    return dx * dx + dy * dy < 1;
  }
  return p[0] > b.x + 1 && p[0] < b.x + b.w - 1 && p[1] > b.y + 1 && p[1] < b.y + b.h - 1;
}

function segmentsCross(a: XY, b: XY, c: XY, d: XY): boolean {
  const o = (p: XY, q: XY, r: XY) => Math.sign((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
  return o(a, b, c) * o(a, b, d) < 0 && o(c, d, a) * o(c, d, b) < 0;
}

function distanceToRun(p: XY, run: XY[]): number {
  let best = Infinity;
  for (let i = 1; i < run.length; i++) {
    const [a, b] = [run[i - 1], run[i]];
    const vx = b[0] - a[0];
    const vy = b[1] - a[1];
    const l2 = vx * vx + vy * vy || 1;
    const t = Math.max(0, Math.min(1, ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / l2));
    best = Math.min(best, Math.hypot(p[0] - a[0] - t * vx, p[1] - a[1] - t * vy));
  }
  return best;
}

const near = (a: XY, b: XY) => Math.hypot(a[0] - b[0], a[1] - b[1]) < 8;

/** Arrows through the shapes they join (shaft or head), and arrows across arrows. */
function crossings(g: StepLayout): string[] {
  const out: string[] = [];
  const byId = new Map(g.shapes.map((s) => [s.id, s]));
  const arrows = g.shapes.filter((s) => s.kind === "arrow" && s.path);
  for (const a of arrows) {
    const run = a.path!;
    for (const id of a.joins ?? []) {
      const s = byId.get(id)!;
      const shaft = run.slice(1, -1).filter((p) => inside(p, s)).length;
      const head = (a.heads ?? []).flat().filter((p) => inside(p, s)).length;
      if (shaft + head > 0) out.push(`${a.id} runs through ${id}`);
    }
  }
  for (let i = 0; i < arrows.length; i++) {
    for (let j = i + 1; j < arrows.length; j++) {
      const [p, q] = [arrows[i].path!, arrows[j].path!];
      // Arrows that meet at an end (a fan out of one side) are not crossing.
      if ([p[0], p[p.length - 1]].some((e) => near(e, q[0]) || near(e, q[q.length - 1]))) continue;
      let n = 0;
      for (let a = 1; a < p.length; a++) for (let b = 1; b < q.length; b++) if (segmentsCross(p[a - 1], p[a], q[b - 1], q[b])) n++;
      if (n > 0) out.push(`${arrows[i].id} crosses ${arrows[j].id}`);
    }
  }
  for (const hl of g.highlights) {
    const s = byId.get(hl.id);
    if (!s?.path) continue;
    const off = Math.max(...hl.track.map((p) => distanceToRun(p, s.path!)), ...[s.path[0], s.path[s.path.length - 1]].map((p) => distanceToRun(p, hl.track)));
    if (off > 3) out.push(`the highlight of ${hl.id} leaves it by ${off.toFixed(1)}`);
  }
  return out;
}

const SOLID = new Set(["box", "circle", "ellipse", "icon", "text"]);

function overlap(a: Box, b: Box): boolean {
  // Touching counts: a point of air is kept between them.
  return Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > -1 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > -1;
}

/** Labels that cover another label, words or a shape. */
function overlaps(g: StepLayout): string[] {
  const out: string[] = [];
  const labels = g.shapes.flatMap((s) => s.labels.map((b) => ({ id: s.id, b })));
  for (let i = 0; i < labels.length; i++) {
    for (let j = i + 1; j < labels.length; j++) if (overlap(labels[i].b, labels[j].b)) out.push(`label of ${labels[i].id} on label of ${labels[j].id}`);
    for (const s of g.shapes) if (SOLID.has(s.kind) && overlap(labels[i].b, s.box)) out.push(`label of ${labels[i].id} on ${s.id}`);
  }
  return out;
}

function everyStep(text: string): { crossings: string[]; overlaps: string[] } {
  const scene = sceneOf(text);
  const c: string[] = [];
  const o: string[] = [];
  for (let k = 0; k < scene.steps.length; k++) {
    const g = layoutStep(scene, k);
    c.push(...crossings(g).map((x) => `step ${k}: ${x}`));
    o.push(...overlaps(g).map((x) => `step ${k}: ${x}`));
  }
  return { crossings: c, overlaps: o };
}

const card = { t: "card", title: "t", w: 560, h: 340 };
const step = { t: "step", title: "s", say: "x" };
const box = (id: string, x: number, y: number, w = 120, h = 60) => ({ t: "box", id, x, y, w, h, text: id });
const pair = (gap: number, arrow: object) => script([card, step, box("a", 100, 140), box("b", 220 + gap, 140), { t: "arrow", id: "ab", ...arrow }, { t: "hl", id: "ab" }]);

// The drawing of the bug report: an answer arrow from the bottom of one box to the bottom
// of the other, bent, under a question arrow between them, both labelled, the answer marked.
const questionAndAnswer = script([
  card,
  step,
  box("x", 100, 120),
  box("y", 340, 120),
  { t: "arrow", id: "question", from: "x.right", to: "y.left", label: "question", color: "green" },
  { t: "arrow", id: "answer", from: "y.bottom", to: "x.bottom", label: "answer", bend: 0.3, color: "red" },
  { t: "hl", id: "answer" },
]);

describe("laid-out drawings", () => {
  const cases: [string, string][] = [
    ["sample f35", sample("f35")],
    ["sample deltoid", sample("deltoid")],
    ["sample tensors", sample("tensors")],
    ["sample inflation", sample("inflation")],
    ["question and answer", questionAndAnswer],
    ...[0.3, -0.3, 0.7, -1, 1].flatMap((bend): [string, string][] => [
      [`bottom to bottom, bend ${bend}`, pair(120, { from: "b.bottom", to: "a.bottom", bend, label: "back" })],
      [`top to top, bend ${bend}`, pair(120, { from: "a.top", to: "b.top", bend, label: "over" })],
      [`shape to shape, bend ${bend}`, pair(120, { from: "a", to: "b", bend, label: "on" })],
      [`right to left, bend ${bend}`, pair(120, { from: "a.right", to: "b.left", bend, label: "on" })],
    ]),
    ["right side to the left side of a box to its left", pair(120, { from: "b.right", to: "a.left", label: "round" })],
    ["left side to left side", script([card, step, box("a", 100, 40), box("b", 100, 200), { t: "arrow", id: "ab", from: "a.left", to: "b.left", label: "down" }])],
    ["top to the bottom of a box below", script([card, step, box("a", 100, 40), box("b", 100, 200), { t: "arrow", id: "ab", from: "a.top", to: "b.bottom", bend: 0.2, label: "loop" }])],
    ["circle to circle, bent", script([card, step, { t: "circle", id: "a", x: 150, y: 170, r: 40 }, { t: "circle", id: "b", x: 400, y: 170, r: 40 }, { t: "arrow", id: "ab", from: "a", to: "b", bend: 0.5, label: "orbit" }, { t: "hl", id: "ab" }])],
    ["a short gap", pair(12, { from: "a.right", to: "b.left", label: "next" })],
    ["a short gap, bent, both heads", pair(12, { from: "a.right", to: "b.left", bend: 0.3, both: true, label: "swap" })],
    ["a short gap, shape to shape", pair(10, { from: "a", to: "b", label: "to" })],
    [
      "labels that would land on each other",
      script([
        card,
        step,
        box("a", 60, 100, 80, 40),
        box("b", 420, 100, 80, 40),
        { t: "arrow", id: "p", from: "a.right", to: "b.left", label: "first label" },
        { t: "arrow", id: "q", from: [140, 100], to: [420, 100], label: "second label" },
        { t: "text", id: "note", x: 280, y: 150, text: "words below", align: "center" },
        { t: "arrow", id: "r", from: [140, 140], to: [420, 140], label: "third label" },
      ]),
    ],
  ];

  it.each(cases)("%s: no crossings, no overlaps", (_name, text) => {
    expect(everyStep(text)).toEqual({ crossings: [], overlaps: [] });
  });

  it("bends the answer arrow below its boxes, and keeps its highlight on it", () => {
    const g = layoutStep(sceneOf(questionAndAnswer), 0);
    const answer = g.shapes.find((s) => s.id === "answer")!;
    const lowest = Math.max(...answer.path!.map((p) => p[1]));
    expect(lowest).toBeGreaterThan(200);
    expect(Math.min(...answer.path!.map((p) => p[1]))).toBeGreaterThanOrEqual(180);
    expect(g.highlights.map((h) => h.id)).toEqual(["answer"]);
  });

  it("keeps a bend that is already clear of its boxes as the script wrote it", () => {
    const g = layoutStep(sceneOf(pair(120, { from: "a.bottom", to: "b.bottom", bend: 0.3 })), 0);
    // From left to right a positive bend curves down, away from the boxes: unchanged.
    const ab = g.shapes.find((s) => s.id === "ab")!;
    expect(Math.max(...ab.path!.map((p) => p[1]))).toBeGreaterThan(230);
  });
});
