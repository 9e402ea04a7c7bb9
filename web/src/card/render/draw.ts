// Turns the drawing state of one step into an SVG tree, drawn by hand with rough.js.
// Every shape's strokes come from a generator seeded by the shape's id, so the same
// state always gives the same picture, byte for byte.
import rough from "roughjs";
import type { Options } from "roughjs/bin/core";
import { ICONS } from "./icons";
import { num, text, type Scene, type Shape, type StepState } from "./scene";
import { colourOf, FONT_FAMILY, HIGHLIGHT, textSize } from "./tables";
import { h, hashText, type VElement, type VNode } from "./vnode";

const gen = rough.generator();

type XY = [number, number];

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Where a drawn shape sits, for arrows that point at it and for highlights. */
interface Placed {
  box: Box;
  /** How an arrow meets its edge. */
  outline: "rect" | "ellipse";
  /** For lines and arrows: the points the stroke runs through. */
  track?: XY[];
}

/** Where one drawn shape's strokes and words ended up, for checking a layout. */
export interface LaidOut {
  id: string;
  kind: string;
  box: Box;
  outline: "rect" | "ellipse";
  /** Arrows: the shaft as a run of points, the head's strokes, the shapes it joins. */
  path?: XY[];
  heads?: XY[][];
  joins?: string[];
  /** The boxes of the words this shape puts beside itself (arrow and brace labels). */
  labels: Box[];
}

export interface StepLayout {
  width: number;
  height: number;
  shapes: LaidOut[];
  /** The run of points each highlighter swash follows. */
  highlights: { id: string; track: XY[] }[];
}

// Kalam's letters are about half an em wide; measuring from this keeps layout the same
// wherever it runs (the page, the export, a test without fonts).
const CHAR_EM = 0.52;
const LINE_GAP = 1.25;

export function textWidth(s: string, size: number): number {
  return [...s].length * size * CHAR_EM;
}

/** Breaks text into lines no wider than `width` (a word longer than that keeps its own line). */
export function wrapText(s: string, size: number, width: number | null): string[] {
  const out: string[] = [];
  for (const para of s.split("\n")) {
    if (width === null) {
      out.push(para);
      continue;
    }
    let line = "";
    for (const word of para.split(/\s+/).filter((w) => w !== "")) {
      const next = line === "" ? word : `${line} ${word}`;
      if (line !== "" && textWidth(next, size) > width) {
        out.push(line);
        line = word;
      } else line = next;
    }
    out.push(line);
  }
  return out;
}

function xy(v: unknown): XY | null {
  if (!Array.isArray(v) || v.length < 2) return null;
  const [x, y] = v;
  return typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y) ? [x, y] : null;
}

function points(v: unknown): XY[] {
  return Array.isArray(v) ? v.map(xy).filter((p): p is XY => p !== null) : [];
}

function boundsOf(pts: XY[]): Box {
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

// Path data is handed to rough.js and to path attributes only when it is nothing but
// commands and numbers.
const PATH_DATA = /^[\s,]*[Mm][\s,]*[-+.\d][MmLlHhVvCcSsQqTtAaZz\d\s,.eE+-]*$/;

export function isPathData(d: unknown): d is string {
  return typeof d === "string" && d.length <= 8000 && PATH_DATA.test(d);
}

/** The numbers of path data, as points (for the bounds of a path). */
function pathPoints(d: string): XY[] {
  const nums = (d.match(/[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) ?? []).map(Number);
  const pts: XY[] = [];
  for (let i = 0; i + 1 < nums.length; i += 2) pts.push([nums[i], nums[i + 1]]);
  return pts;
}

function seedOf(id: string, part: string): number {
  return hashText(`${id}/${part}`) % 2147483646 + 1;
}

interface Style {
  ink: string;
  wash: string;
  width: number;
  dash: string | undefined;
  fill: "soft" | "solid" | "none";
}

function styleOf(f: Record<string, unknown>, closed: boolean): Style {
  const c = colourOf(f.color);
  const width = f.thick === true ? 3.2 : f.thin === true ? 1.1 : 1.9;
  const fill = !closed ? "none" : f.fill === "solid" ? "solid" : f.fill === "none" ? "none" : "soft";
  return { ink: c.ink, wash: c.wash, width, dash: f.dash === true ? "7 6" : undefined, fill };
}

function roughOptions(id: string, part: string, s: Style, extra: Options = {}): Options {
  const o: Options = {
    seed: seedOf(id, part),
    stroke: s.ink,
    strokeWidth: s.width,
    roughness: 1.1,
    bowing: 0.9,
    fixedDecimalPlaceDigits: 1,
    ...extra,
  };
  if (s.fill === "soft") Object.assign(o, { fill: s.wash, fillStyle: "solid" });
  if (s.fill === "solid") Object.assign(o, { fill: s.ink, fillStyle: "solid" });
  return o;
}

type Drawable = ReturnType<typeof gen.line>;

/** rough.js strokes as SVG paths; dashes apply to the strokes, never to the fill. */
function pathsOf(d: Drawable, s: Style): VElement[] {
  return gen.toPaths(d).map((p) =>
    h("path", {
      d: p.d,
      stroke: p.stroke,
      "stroke-width": p.strokeWidth,
      fill: p.fill ?? "none",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
      "stroke-dasharray": p.stroke !== "none" && p.fill === "none" ? s.dash : undefined,
    }),
  );
}

/** Handwritten text: lines centred vertically on their own line, the first on `y`. */
function textNode(
  lines: string[],
  x: number,
  y: number,
  size: number,
  anchor: "start" | "middle" | "end",
  colour: string,
  bold: boolean,
): VElement {
  return h(
    "text",
    {
      x,
      y,
      "font-size": size,
      "font-family": FONT_FAMILY,
      "font-weight": bold ? 700 : 400,
      "text-anchor": anchor,
      "dominant-baseline": "central",
      fill: colour,
    },
    lines.map((line, i) => h("tspan", { x, dy: i === 0 ? 0 : size * LINE_GAP }, line)),
  );
}

function centredText(label: string, cx: number, cy: number, size: number, width: number, colour: string, bold = false): VElement | null {
  if (label === "") return null;
  const lines = wrapText(label, size, width);
  const top = cy - ((lines.length - 1) * size * LINE_GAP) / 2;
  return textNode(lines, cx, top, size, "middle", colour, bold);
}

/** A drawn shape: its SVG and where it sits. */
interface Drawn {
  nodes: VNode[];
  placed: Placed;
  path?: XY[];
  heads?: XY[][];
  joins?: string[];
  /** Words put beside the shape (not inside it). */
  labels?: Box[];
}

type Lookup = (id: string) => Placed | undefined;

function drawBox(s: Shape): Drawn {
  const f = s.fields;
  const st = styleOf(f, true);
  const size = textSize(f.size);
  const label = text(f.text);
  const hasW = typeof f.w === "number" && Number.isFinite(f.w) && f.w > 0;
  const hasH = typeof f.h === "number" && Number.isFinite(f.h) && f.h > 0;
  const widest = Math.max(0, ...wrapText(label, size, null).map((l) => textWidth(l, size)));
  const w = hasW ? (f.w as number) : Math.max(40, widest + 24);
  const lines = wrapText(label, size, w - 12);
  const hh = hasH ? (f.h as number) : Math.max(32, lines.length * size * LINE_GAP + 16);
  const x = num(f.x, 0);
  const y = num(f.y, 0);
  const body = pathsOf(gen.rectangle(x, y, w, hh, roughOptions(s.id, "box", st)), st);
  const ink = st.fill === "solid" ? "#ffffff" : st.ink;
  const t = centredText(label, x + w / 2, y + hh / 2, size, w - 12, ink);
  return { nodes: t ? [...body, t] : body, placed: { box: { x, y, w, h: hh }, outline: "rect" } };
}

function drawEllipseLike(s: Shape, rx: number, ry: number, dot: boolean): Drawn {
  const f = s.fields;
  const st = dot ? { ...styleOf(f, true), fill: "solid" as const } : styleOf(f, true);
  const cx = num(f.x, 0);
  const cy = num(f.y, 0);
  const body = pathsOf(gen.ellipse(cx, cy, rx * 2, ry * 2, roughOptions(s.id, "ellipse", st, dot ? { roughness: 0.4 } : {})), st);
  const nodes: VNode[] = body;
  if (!dot) {
    const t = centredText(text(f.text), cx, cy, textSize(f.size), rx * 1.6, st.fill === "solid" ? "#ffffff" : st.ink);
    if (t) nodes.push(t);
  }
  return { nodes, placed: { box: { x: cx - rx, y: cy - ry, w: rx * 2, h: ry * 2 }, outline: "ellipse" } };
}

function drawPoly(s: Shape): Drawn | null {
  const f = s.fields;
  const pts = points(f.points);
  if (pts.length < 2) return null;
  const open = f.open === true || pts.length < 3;
  const st = styleOf(f, !open);
  const d = open ? gen.linearPath(pts, roughOptions(s.id, "poly", st)) : gen.polygon(pts, roughOptions(s.id, "poly", st));
  return { nodes: pathsOf(d, st), placed: { box: boundsOf(pts), outline: "rect", track: open ? pts : undefined } };
}

function drawPath(s: Shape): Drawn | null {
  const f = s.fields;
  if (!isPathData(f.d)) return null;
  const closed = /[Zz]/.test(f.d);
  const st = styleOf(f, closed);
  const pts = pathPoints(f.d);
  if (pts.length === 0) return null;
  let d: Drawable;
  try {
    d = gen.path(f.d, roughOptions(s.id, "path", st));
  } catch {
    return null;
  }
  return { nodes: pathsOf(d, st), placed: { box: boundsOf(pts), outline: "rect" } };
}

function drawLine(s: Shape): Drawn | null {
  const f = s.fields;
  const from = xy(f.from);
  const to = xy(f.to);
  const pts = from && to ? [from, to] : points(f.points);
  if (pts.length < 2) return null;
  const st = styleOf(f, false);
  return {
    nodes: pathsOf(gen.linearPath(pts, roughOptions(s.id, "line", st)), st),
    placed: { box: boundsOf(pts), outline: "rect", track: pts },
  };
}

function drawText(s: Shape): Drawn | null {
  const f = s.fields;
  const label = text(f.text);
  if (label === "") return null;
  const size = textSize(f.size);
  const width = typeof f.w === "number" && Number.isFinite(f.w) && f.w > 0 ? f.w : null;
  const lines = wrapText(label, size, width);
  const anchor = f.align === "center" ? "middle" : f.align === "right" ? "end" : "start";
  const x = num(f.x, 0);
  const y = num(f.y, 0);
  const w = Math.max(...lines.map((l) => textWidth(l, size)));
  const left = anchor === "start" ? x : anchor === "middle" ? x - w / 2 : x - w;
  const node = textNode(lines, x, y, size, anchor, colourOf(f.color).ink, f.bold === true);
  const box = { x: left, y: y - size * 0.6, w, h: size * 1.2 + (lines.length - 1) * size * LINE_GAP };
  return { nodes: [node], placed: { box, outline: "rect" } };
}

function drawIcon(s: Shape): Drawn | null {
  const f = s.fields;
  const parts = typeof f.name === "string" ? ICONS[f.name] : undefined;
  if (!parts) return null;
  const size = Math.min(160, Math.max(12, num(f.size, 40)));
  const cx = num(f.x, 0);
  const cy = num(f.y, 0);
  const st: Style = { ...styleOf(f, false), width: 1.6 };
  const nodes: VNode[] = [];
  parts.forEach((part, i) => {
    const opts = roughOptions(s.id, `icon${i}`, st, { roughness: 0.5, bowing: 0.4, strokeWidth: 1.5 });
    const circle = part.match(/^o ([\d.]+) ([\d.]+) ([\d.]+)$/);
    const d = circle
      ? gen.ellipse(Number(circle[1]), Number(circle[2]), Number(circle[3]) * 2, Number(circle[3]) * 2, opts)
      : gen.path(part, opts);
    nodes.push(...pathsOf(d, st));
  });
  const k = size / 24;
  const g = h("g", { transform: `translate(${cx - size / 2} ${cy - size / 2}) scale(${k})` }, nodes);
  return { nodes: [g], placed: { box: { x: cx - size / 2, y: cy - size / 2, w: size, h: size }, outline: "rect" } };
}

// Arrows --------------------------------------------------------------------------------

const SIDES = new Set(["top", "bottom", "left", "right", "center"]);

/** The centre of a placed shape. */
function centre(p: Placed): XY {
  return [p.box.x + p.box.w / 2, p.box.y + p.box.h / 2];
}

/** Where the line from the shape's centre towards `toward` leaves its outline. */
function edgeToward(p: Placed, toward: XY): XY {
  const [cx, cy] = centre(p);
  const dx = toward[0] - cx;
  const dy = toward[1] - cy;
  if (dx === 0 && dy === 0) return [cx, cy];
  const rx = p.box.w / 2;
  const ry = p.box.h / 2;
  let t: number;
  if (p.outline === "ellipse") {
    t = 1 / Math.sqrt((dx * dx) / (rx * rx || 1) + (dy * dy) / (ry * ry || 1));
  } else {
    const tx = dx === 0 ? Infinity : rx / Math.abs(dx);
    const ty = dy === 0 ? Infinity : ry / Math.abs(dy);
    t = Math.min(tx, ty);
  }
  t = Math.min(t, 1);
  // A small gap, so the head does not sit on the stroke.
  const len = Math.hypot(dx, dy);
  const gap = Math.min(4 / len, t);
  return [cx + dx * (t + gap), cy + dy * (t + gap)];
}

/**
 * One end of an arrow: a fixed point (a point, or a named side of a shape, whose outward
 * direction is `out`), or a shape whose outline the arrow meets.
 */
type End = { at: XY; shape?: Placed; id?: string; out?: XY; fixed: boolean };

const OUTWARD: Record<string, XY> = { top: [0, -1], bottom: [0, 1], left: [-1, 0], right: [1, 0] };

function readEnd(v: unknown, find: Lookup): End | null {
  const p = xy(v);
  if (p) return { at: p, fixed: true };
  if (typeof v !== "string" || v === "") return null;
  const dot = v.lastIndexOf(".");
  const side = dot > 0 ? v.slice(dot + 1) : "";
  if (dot > 0 && SIDES.has(side)) {
    const id = v.slice(0, dot);
    const shape = find(id);
    if (!shape) return null;
    if (side === "center") return { at: centre(shape), fixed: true };
    const b = shape.box;
    const out = OUTWARD[side];
    const at: XY = [b.x + b.w / 2 + out[0] * (b.w / 2 + 3), b.y + b.h / 2 + out[1] * (b.h / 2 + 3)];
    return { at, shape, id, out, fixed: true };
  }
  const shape = find(v);
  return shape ? { at: centre(shape), shape, id: v, fixed: false } : null;
}

/** True when `p` lies inside the shape's outline (its stroke excluded). */
function inside(p: XY, s: Placed, margin = 1): boolean {
  const b = s.box;
  if (s.outline === "ellipse") {
    const rx = b.w / 2 - margin;
    const ry = b.h / 2 - margin;
    if (rx <= 0 || ry <= 0) return false;
    const dx = (p[0] - b.x - b.w / 2) / rx;
    const dy = (p[1] - b.y - b.h / 2) / ry;
    return dx * dx + dy * dy < 1;
  }
  return p[0] > b.x + margin && p[0] < b.x + b.w - margin && p[1] > b.y + margin && p[1] < b.y + b.h - margin;
}

/** An arrow's shaft: straight, a quadratic or a cubic curve. */
interface Route {
  start: XY;
  end: XY;
  /** Control points (none for a straight shaft). */
  ctrl: XY[];
}

function pointAt(r: Route, t: number): XY {
  const u = 1 - t;
  const [p0, p3] = [r.start, r.end];
  if (r.ctrl.length === 0) return [p0[0] * u + p3[0] * t, p0[1] * u + p3[1] * t];
  if (r.ctrl.length === 1) {
    const c = r.ctrl[0];
    return [u * u * p0[0] + 2 * u * t * c[0] + t * t * p3[0], u * u * p0[1] + 2 * u * t * c[1] + t * t * p3[1]];
  }
  const [c1, c2] = r.ctrl;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const c = 3 * u * t * t;
  const d = t * t * t;
  return [a * p0[0] + b * c1[0] + c * c2[0] + d * p3[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p3[1]];
}

const SAMPLES = 32;

function sample(r: Route): XY[] {
  const out: XY[] = [];
  for (let i = 0; i <= SAMPLES; i++) out.push(pointAt(r, i / SAMPLES));
  return out;
}

function pathData(r: Route): string {
  const p = (q: XY) => `${r1(q[0])} ${r1(q[1])}`;
  if (r.ctrl.length === 0) return `M ${p(r.start)} L ${p(r.end)}`;
  if (r.ctrl.length === 1) return `M ${p(r.start)} Q ${p(r.ctrl[0])} ${p(r.end)}`;
  return `M ${p(r.start)} C ${p(r.ctrl[0])} ${p(r.ctrl[1])} ${p(r.end)}`;
}

function unit(v: XY): XY {
  const l = Math.hypot(v[0], v[1]);
  return l === 0 ? [0, 0] : [v[0] / l, v[1] / l];
}

/** The strokes of an arrow's head at `tip`, coming from the direction of `from`. */
function headWings(tip: XY, from: XY, len: number): XY[] {
  const ang = Math.atan2(tip[1] - from[1], tip[0] - from[0]);
  const wing = (a: number): XY => [tip[0] - len * Math.cos(ang + a), tip[1] - len * Math.sin(ang + a)];
  return [wing(0.45), tip, wing(-0.45)];
}

function headNodes(wings: XY[], id: string, part: string, st: Style): VElement[] {
  const d = gen.linearPath(wings, roughOptions(id, part, { ...st, fill: "none" }, { roughness: 0.6 }));
  return pathsOf(d, { ...st, dash: undefined });
}

/** How many points of the run (its ends left out) fall inside the shapes it joins. */
function entries(run: XY[], joined: Placed[]): number {
  let n = 0;
  for (let i = 1; i < run.length - 1; i++) for (const s of joined) if (inside(run[i], s)) n++;
  return n;
}

/**
 * The shaft of an arrow from `a` to `b`. A bend curves it to the side its sign says; but
 * an arrow leaves and reaches the shapes it joins from the outside, so when that curve (or
 * a straight shaft) would run through one of them, the other side is tried, and then
 * curves that set off along each end's outward direction, wider and to either side, until
 * one stays clear.
 */
function route(a: End, b: End, bend: number, headMax: number, both: boolean, others: XY[][]): Route {
  const joined = [a.shape, b.shape].filter((s): s is Placed => s !== undefined);
  const aimA = (toward: XY): XY => (a.fixed || !a.shape ? a.at : edgeToward(a.shape, toward));
  const aimB = (toward: XY): XY => (b.fixed || !b.shape ? b.at : edgeToward(b.shape, toward));
  const chordLen = Math.hypot(b.at[0] - a.at[0], b.at[1] - a.at[1]);
  const candidates: Route[] = [];
  const quadratic = (k: number): Route => {
    const mid: XY = [(a.at[0] + b.at[0]) / 2, (a.at[1] + b.at[1]) / 2];
    const n: XY = chordLen === 0 ? [0, 0] : [-(b.at[1] - a.at[1]) / chordLen, (b.at[0] - a.at[0]) / chordLen];
    const ctrl: XY = [mid[0] + n[0] * k * chordLen, mid[1] + n[1] * k * chordLen];
    return { start: aimA(ctrl), end: aimB(ctrl), ctrl: [ctrl] };
  };
  if (bend === 0) candidates.push({ start: aimA(b.at), end: aimB(a.at), ctrl: [] });
  else candidates.push(quadratic(bend), quadratic(-bend));
  if (joined.length > 0 && chordLen > 0) {
    const n: XY = [-(b.at[1] - a.at[1]) / chordLen, (b.at[0] - a.at[0]) / chordLen];
    const sign = bend < 0 ? -1 : 1;
    // The way an end sets off: its side's outward direction, else towards the other end
    // (out of a shape's centre, or from a free point).
    const outOf = (e: End, other: End): XY => e.out ?? unit([other.at[0] - e.at[0], other.at[1] - e.at[1]]);
    const oa = outOf(a, b);
    const ob = outOf(b, a);
    const size = Math.max(...joined.map((s) => Math.max(s.box.w, s.box.h)));
    for (const reach of [0.5, 0.9, 1.4]) {
      const d = Math.max(30, reach * Math.max(chordLen * 0.6, size * 0.8));
      for (const side of [0, sign, -sign]) {
        const lat = side * d;
        const c1: XY = [a.at[0] + oa[0] * d + n[0] * lat, a.at[1] + oa[1] * d + n[1] * lat];
        const c2: XY = [b.at[0] + ob[0] * d + n[0] * lat, b.at[1] + ob[1] * d + n[1] * lat];
        candidates.push({ start: aimA(c1), end: aimB(c2), ctrl: [c1, c2] });
      }
    }
  }
  // The first curve clear of the joined shapes and of the arrows drawn so far; else the
  // first clear of the joined shapes.
  let clear: Route | null = null;
  for (const c of candidates) {
    const run = sample(c);
    if (entries([...run, ...arrowHeads(c, run, headMax, both).flat(), c.end], joined) > 0) continue;
    if (!others.some((o) => runsCross(run, o))) return c;
    clear ??= c;
  }
  return clear ?? candidates[0];
}

function segmentsCross(a: XY, b: XY, c: XY, d: XY): boolean {
  const o = (p: XY, q: XY, r: XY) => Math.sign((q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]));
  return o(a, b, c) * o(a, b, d) < 0 && o(c, d, a) * o(c, d, b) < 0;
}

/** True when two strokes cross; strokes that meet at an end (arrows out of one spot) do not. */
function runsCross(p: XY[], q: XY[]): boolean {
  const near = (u: XY, v: XY) => Math.hypot(u[0] - v[0], u[1] - v[1]) < 8;
  if ([p[0], p[p.length - 1]].some((e) => near(e, q[0]) || near(e, q[q.length - 1]))) return false;
  for (let i = 1; i < p.length; i++) for (let j = 1; j < q.length; j++) if (segmentsCross(p[i - 1], p[i], q[j - 1], q[j])) return true;
  return false;
}

function runLength(run: XY[]): number {
  let n = 0;
  for (let i = 1; i < run.length; i++) n += Math.hypot(run[i][0] - run[i - 1][0], run[i][1] - run[i - 1][1]);
  return n;
}

/** The strokes of an arrow's heads; a short arrow gets a smaller one, so that it stays in the gap it crosses. */
function arrowHeads(r: Route, run: XY[], headMax: number, both: boolean): XY[][] {
  const len = Math.min(headMax, Math.max(4, runLength(run) * 0.4));
  const heads = [headWings(r.end, r.ctrl.length > 0 ? r.ctrl[r.ctrl.length - 1] : r.start, len)];
  if (both) heads.push(headWings(r.start, r.ctrl.length > 0 ? r.ctrl[0] : r.end, len));
  return heads;
}

interface ArrowLabel {
  at: XY;
  anchor: "start" | "middle" | "end";
}

function labelBox(l: ArrowLabel, label: string, size: number): Box {
  const w = textWidth(label, size);
  const left = l.anchor === "start" ? l.at[0] : l.anchor === "middle" ? l.at[0] - w / 2 : l.at[0] - w;
  return { x: left, y: l.at[1] - size * 0.6, w, h: size * 1.2 };
}

export function overlapArea(a: Box, b: Box, pad = 0): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) + pad;
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) + pad;
  return w > 0 && h > 0 ? w * h : 0;
}

/** Where an arrow's label goes when nothing is in the way, as the script asks. */
function wantedLabel(f: Record<string, unknown>, at: XY, tangent: XY, route: Route, size: number, side: string): ArrowLabel {
  const off = 10 + size * 0.5;
  const [ux, uy] = unit([route.end[0] - route.start[0], route.end[1] - route.start[1]]);
  let p: XY = at;
  let anchor: ArrowLabel["anchor"] = "middle";
  if (f.at === "end") p = [route.end[0] + ux * off, route.end[1] + uy * off];
  else if (f.at === "start") p = [route.start[0] - ux * off, route.start[1] - uy * off];
  if (side === "left") [p, anchor] = [[p[0] - 8, p[1]], "end"];
  else if (side === "right") [p, anchor] = [[p[0] + 8, p[1]], "start"];
  else if (side === "above") p = [p[0], p[1] - off];
  else if (side === "below") p = [p[0], p[1] + off];
  else if (f.at !== "end" && f.at !== "start") {
    // Beside the shaft: right of an upright arrow, above a level one.
    if (Math.abs(tangent[1]) > Math.abs(tangent[0])) [p, anchor] = [[p[0] + 8, p[1]], "start"];
    else p = [p[0], p[1] - off];
  } else if (Math.abs(ux) > Math.abs(uy)) anchor = (f.at === "end") === ux > 0 ? "start" : "end";
  return { at: p, anchor };
}

/** What a label must keep clear of: other words and closed shapes, and the strokes of arrows. */
export interface Keepout {
  boxes: Box[];
  strokes: XY[];
  /** The strokes of the arrows drawn so far, which a new arrow keeps from crossing. */
  runs: XY[][];
  width: number;
  height: number;
}

/**
 * The label's place: where the script asks, unless that covers other words or a shape;
 * then beside the shaft at other points along it, on either side and further out, the
 * first place that is clear (or the least covered one).
 */
function placeLabel(f: Record<string, unknown>, label: string, size: number, r: Route, run: XY[], keep: Keepout): ArrowLabel {
  const side = typeof f.side === "string" ? f.side : "";
  const tangentAt = (t: number): XY => {
    const i = Math.min(SAMPLES - 1, Math.floor(t * SAMPLES));
    return unit([run[i + 1][0] - run[i][0], run[i + 1][1] - run[i][1]]);
  };
  const tries: ArrowLabel[] = [wantedLabel(f, pointAt(r, 0.5), tangentAt(0.5), r, size, side)];
  const opposite: Record<string, string> = { left: "right", right: "left", above: "below", below: "above" };
  for (const t of [0.5, 0.35, 0.65, 0.2, 0.8]) {
    const at = pointAt(r, t);
    const tan = tangentAt(t);
    const upright = Math.abs(tan[1]) > Math.abs(tan[0]);
    const first = side in opposite ? side : upright ? "right" : "above";
    for (const far of [1, 1.8, 2.6, 3.5, 4.5]) {
      for (const s of [first, opposite[first], upright ? "above" : "right", upright ? "below" : "left"]) {
        const off = (10 + size * 0.5) * far;
        const gap = 8 * far;
        if (s === "left") tries.push({ at: [at[0] - gap, at[1]], anchor: "end" });
        else if (s === "right") tries.push({ at: [at[0] + gap, at[1]], anchor: "start" });
        else if (s === "above") tries.push({ at: [at[0], at[1] - off], anchor: "middle" });
        else tries.push({ at: [at[0], at[1] + off], anchor: "middle" });
      }
    }
  }
  let best = tries[0];
  let bestScore = Infinity;
  for (let i = 0; i < tries.length; i++) {
    const l = tries[i];
    const b = labelBox(l, label, size);
    let covered = 0;
    for (const o of keep.boxes) covered += overlapArea(b, o, 2);
    let strokes = 0;
    for (const p of keep.strokes) if (p[0] > b.x - 1 && p[0] < b.x + b.w + 1 && p[1] > b.y - 1 && p[1] < b.y + b.h + 1) strokes++;
    const outside = b.x < 0 || b.y < 0 || b.x + b.w > keep.width || b.y + b.h > keep.height ? 1 : 0;
    const score = covered * 1000 + outside * 500 + strokes * 20 + i;
    if (score < bestScore) [best, bestScore] = [l, score];
    // Nothing in the way: no later place can be better.
    if (score === i) break;
  }
  return best;
}

function drawArrow(s: Shape, find: Lookup, keep: Keepout): Drawn | null {
  const f = s.fields;
  const a = readEnd(f.from, find);
  const b = readEnd(f.to, find);
  if (!a || !b) return null;
  const bend = Math.max(-1, Math.min(1, num(f.bend, 0)));
  const st = styleOf(f, false);
  const headMax = 9 + st.width * 2;
  const r = route(a, b, bend, headMax, f.both === true, keep.runs);
  const { start, end } = r;
  const len = Math.hypot(end[0] - start[0], end[1] - start[1]);
  if (len < 1) return null;
  const d = pathData(r);
  const run = sample(r);
  const nodes: VNode[] = pathsOf(gen.path(d, roughOptions(s.id, "shaft", st)), st);
  const heads = arrowHeads(r, run, headMax, f.both === true);
  nodes.push(...headNodes(heads[0], s.id, "head", st));
  if (heads[1]) nodes.push(...headNodes(heads[1], s.id, "tail", st));
  if (f.flow === true) {
    for (let i = 0; i < 3; i++) {
      nodes.push(
        h(
          "circle",
          { r: 3, fill: st.ink, opacity: 0.8, class: "flow" },
          h("animateMotion", { dur: "1.8s", begin: `${(-0.6 * i).toFixed(1)}s`, repeatCount: "indefinite", path: d }),
        ),
      );
    }
  }
  const labels: Box[] = [];
  const label = text(f.label);
  if (label !== "") {
    const size = textSize(f.size ?? "s");
    const place = placeLabel(f, label, size, r, run, keep);
    const at: XY = [r1(place.at[0]), r1(place.at[1])];
    nodes.push(textNode([label], at[0], at[1], size, place.anchor, st.ink, false));
    labels.push(labelBox({ at, anchor: place.anchor }, label, size));
  }
  return {
    nodes,
    placed: { box: boundsOf([start, end]), outline: "rect", track: run },
    path: run,
    heads,
    joins: [a.id, b.id].filter((id): id is string => id !== undefined),
    labels,
  };
}

function r1(v: number): number {
  return Math.round(v * 10) / 10;
}

function drawBrace(s: Shape): Drawn | null {
  const f = s.fields;
  const a = xy(f.from);
  const b = xy(f.to);
  if (!a || !b) return null;
  const len = Math.hypot(b[0] - a[0], b[1] - a[1]);
  if (len < 4) return null;
  const ux = (b[0] - a[0]) / len;
  const uy = (b[1] - a[1]) / len;
  // The way the tip points: "below"/"right" one way, "above"/"left" the other.
  const want: XY = f.side === "above" ? [0, -1] : f.side === "left" ? [-1, 0] : f.side === "right" ? [1, 0] : [0, 1];
  let nx = -uy;
  let ny = ux;
  if (nx * want[0] + ny * want[1] < 0) [nx, ny] = [-nx, -ny];
  const depth = Math.min(14, len / 4);
  const w = Math.min(14, len / 6);
  const P = (t: number, q: number): string => `${r1(a[0] + ux * t + nx * q)} ${r1(a[1] + uy * t + ny * q)}`;
  const half = len / 2;
  const d =
    `M ${P(0, 0)} Q ${P(0, depth / 2)} ${P(w, depth / 2)} L ${P(half - w, depth / 2)} ` +
    `Q ${P(half, depth / 2)} ${P(half, depth)} Q ${P(half, depth / 2)} ${P(half + w, depth / 2)} ` +
    `L ${P(len - w, depth / 2)} Q ${P(len, depth / 2)} ${P(len, 0)}`;
  const st = styleOf(f, false);
  const nodes: VNode[] = pathsOf(gen.path(d, roughOptions(s.id, "brace", st, { roughness: 0.7 })), st);
  const tip: XY = [a[0] + ux * half + nx * depth, a[1] + uy * half + ny * depth];
  const labels: Box[] = [];
  const label = text(f.label);
  if (label !== "") {
    const size = textSize(f.size ?? "s");
    const labelInk = typeof f.labelColor === "string" ? colourOf(f.labelColor).ink : st.ink;
    const upright = Math.abs(ny) >= Math.abs(nx);
    const at: XY = upright ? [tip[0], tip[1] + ny * (size * 0.7 + 4)] : [tip[0] + nx * 8, tip[1]];
    const anchor = upright ? "middle" : nx > 0 ? "start" : "end";
    nodes.push(textNode([label], r1(at[0]), r1(at[1]), size, anchor, labelInk, false));
    const w = textWidth(label, size);
    const left = anchor === "middle" ? at[0] - w / 2 : anchor === "start" ? at[0] : at[0] - w;
    labels.push({ x: left, y: at[1] - size * 0.6, w, h: size * 1.2 });
  }
  return { nodes, placed: { box: boundsOf([a, b, tip]), outline: "rect" }, labels };
}

function drawShape(s: Shape, find: Lookup, keep: Keepout): Drawn | null {
  const f = s.fields;
  switch (s.kind) {
    case "box":
      return drawBox(s);
    case "circle": {
      const r = Math.max(2, num(f.r, 30));
      return drawEllipseLike(s, r, r, false);
    }
    case "ellipse":
      return drawEllipseLike(s, Math.max(2, num(f.rx, 40)), Math.max(2, num(f.ry, 25)), false);
    case "dot": {
      const r = Math.min(30, Math.max(1, num(f.r, 5)));
      return drawEllipseLike(s, r, r, true);
    }
    case "poly":
      return drawPoly(s);
    case "path":
      return drawPath(s);
    case "line":
      return drawLine(s);
    case "arrow":
      return drawArrow(s, find, keep);
    case "text":
      return drawText(s);
    case "brace":
      return drawBrace(s);
    case "icon":
      return drawIcon(s);
  }
}

/** The run of points a shape's highlighter swash follows: its stroke, or across its middle. */
function swashTrack(p: Placed): XY[] {
  if (p.track && p.track.length >= 2) return p.track;
  const b = p.box;
  const y = b.y + b.h / 2;
  return [
    [b.x - 6, y],
    [b.x + b.w + 6, y],
  ];
}

/** A highlighter swash behind a placed shape. */
function swash(id: string, p: Placed): VElement[] {
  const opts = { seed: seedOf(id, "hl"), stroke: HIGHLIGHT, roughness: 1.4, bowing: 0.6, disableMultiStroke: true, fixedDecimalPlaceDigits: 1 };
  const st: Style = { ink: HIGHLIGHT, wash: HIGHLIGHT, width: 14, dash: undefined, fill: "none" };
  const track = swashTrack(p);
  let d: Drawable;
  if (p.track && p.track.length >= 2) {
    // A line's own points, or the many points along an arrow's curve; the swash's own
    // wobble stays small, so that it lies on the stroke it marks.
    d = p.track.length > 2 ? gen.linearPath(track, { ...opts, roughness: 0.5, strokeWidth: 14 }) : gen.curve(track, { ...opts, strokeWidth: 14 });
  } else {
    const b = p.box;
    const width = Math.min(Math.max(b.h + 12, 16), 64);
    st.width = width;
    d = gen.line(track[0][0], track[0][1], track[1][0], track[1][1], { ...opts, strokeWidth: width });
  }
  return pathsOf(d, st).map((n) => ({ ...n, attrs: { ...n.attrs, opacity: 0.6 } }));
}

export interface DrawOptions {
  /** Mark the shapes this step added, so that the page can draw them in. */
  markFresh?: boolean;
}

// Shapes whose outline a label must not cover, and shapes that are words themselves.
const SOLID = new Set(["box", "circle", "ellipse", "icon", "text"]);

interface Laid {
  shape: Shape;
  drawn: Drawn;
}

/**
 * Every shape of the step drawn and placed. Arrows come last, whatever their place in the
 * script, so that each knows every shape it may join and every word its label must keep
 * clear of; they keep their place in the picture's order.
 */
function layOut(state: StepState, width: number, height: number): { laid: (Laid | null)[]; placed: Map<string, Placed> } {
  const placed = new Map<string, Placed>();
  const find: Lookup = (id) => placed.get(id);
  const keep: Keepout = { boxes: [], strokes: [], runs: [], width, height };
  const laid: (Laid | null)[] = state.shapes.map(() => null);
  state.shapes.forEach((shape, i) => {
    if (shape.kind === "arrow") return;
    const drawn = drawShape(shape, find, keep);
    if (!drawn) return;
    placed.set(shape.id, drawn.placed);
    laid[i] = { shape, drawn };
    if (SOLID.has(shape.kind)) keep.boxes.push(drawn.placed.box);
    keep.boxes.push(...(drawn.labels ?? []));
  });
  state.shapes.forEach((shape, i) => {
    if (shape.kind !== "arrow") return;
    const drawn = drawShape(shape, find, keep);
    if (!drawn) return;
    placed.set(shape.id, drawn.placed);
    laid[i] = { shape, drawn };
    keep.boxes.push(...(drawn.labels ?? []));
    keep.strokes.push(...(drawn.path ?? []));
    if (drawn.path) keep.runs.push(drawn.path);
  });
  return { laid, placed };
}

/** The geometry of the drawing after step `k`: where every stroke and word went. */
export function layoutStep(scene: Scene, k: number): StepLayout {
  const state = scene.stateAt(k);
  const { laid, placed } = layOut(state, scene.width, scene.height);
  const shapes: LaidOut[] = [];
  for (const l of laid) {
    if (!l) continue;
    const d = l.drawn;
    shapes.push({
      id: l.shape.id,
      kind: l.shape.kind,
      box: d.placed.box,
      outline: d.placed.outline,
      path: d.path,
      heads: d.heads,
      joins: d.joins,
      labels: d.labels ?? [],
    });
  }
  const highlights: StepLayout["highlights"] = [];
  for (const id of state.hl) {
    const p = placed.get(id);
    if (p) highlights.push({ id, track: swashTrack(p) });
  }
  return { width: scene.width, height: scene.height, shapes, highlights };
}

/** The SVG of the drawing after step `k`. */
export function drawStep(scene: Scene, k: number, options: DrawOptions = {}): VElement {
  const state: StepState = scene.stateAt(k);
  const { laid, placed } = layOut(state, scene.width, scene.height);
  const groups: VElement[] = [];
  for (const l of laid) {
    if (!l) continue;
    const shape = l.shape;
    const faded = state.focus !== null && !state.focus.includes(shape.id);
    const fresh = options.markFresh === true && state.fresh.has(shape.id);
    const g = h("g", { "data-id": shape.id, class: fresh ? "shape fresh" : "shape", opacity: faded ? 0.22 : undefined }, l.drawn.nodes);
    groups.push(g);
  }
  const swashes: VNode[] = [];
  for (const id of state.hl) {
    const p = placed.get(id);
    if (p) swashes.push(h("g", { "data-hl": id }, swash(id, p)));
  }
  // Keys let the page keep the nodes of shapes that did not change from one line to the next.
  for (const g of groups) g.key = String(hashText(JSON.stringify(g)));
  const w = scene.width;
  const hh = scene.height;
  return h(
    "svg",
    { xmlns: "http://www.w3.org/2000/svg", viewBox: `0 0 ${w} ${hh}`, width: w, height: hh, class: "drawing" },
    h("g", { class: "highlights" }, swashes),
    h("g", { class: "shapes" }, groups),
  );
}
