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

type End = { at: XY; shape?: Placed; fixed: boolean };

function readEnd(v: unknown, find: Lookup): End | null {
  const p = xy(v);
  if (p) return { at: p, fixed: true };
  if (typeof v !== "string" || v === "") return null;
  const dot = v.lastIndexOf(".");
  const side = dot > 0 ? v.slice(dot + 1) : "";
  if (dot > 0 && SIDES.has(side)) {
    const shape = find(v.slice(0, dot));
    if (!shape) return null;
    const b = shape.box;
    const at: XY =
      side === "top"
        ? [b.x + b.w / 2, b.y - 3]
        : side === "bottom"
          ? [b.x + b.w / 2, b.y + b.h + 3]
          : side === "left"
            ? [b.x - 3, b.y + b.h / 2]
            : side === "right"
              ? [b.x + b.w + 3, b.y + b.h / 2]
              : centre(shape);
    return { at, fixed: true };
  }
  const shape = find(v);
  return shape ? { at: centre(shape), shape, fixed: false } : null;
}

function head(tip: XY, from: XY, id: string, part: string, st: Style): VElement[] {
  const ang = Math.atan2(tip[1] - from[1], tip[0] - from[0]);
  const len = 9 + st.width * 2;
  const wing = (a: number): XY => [tip[0] - len * Math.cos(ang + a), tip[1] - len * Math.sin(ang + a)];
  const d = gen.linearPath([wing(0.45), tip, wing(-0.45)], roughOptions(id, part, { ...st, fill: "none" }, { roughness: 0.6 }));
  return pathsOf(d, { ...st, dash: undefined });
}

function drawArrow(s: Shape, find: Lookup): Drawn | null {
  const f = s.fields;
  const a = readEnd(f.from, find);
  const b = readEnd(f.to, find);
  if (!a || !b) return null;
  // An end on a shape meets its outline, aimed at the other end.
  const start = a.fixed || !a.shape ? a.at : edgeToward(a.shape, b.at);
  const end = b.fixed || !b.shape ? b.at : edgeToward(b.shape, a.at);
  const len = Math.hypot(end[0] - start[0], end[1] - start[1]);
  if (len < 1) return null;
  const bend = Math.max(-1, Math.min(1, num(f.bend, 0)));
  const mid: XY = [(start[0] + end[0]) / 2, (start[1] + end[1]) / 2];
  const nx = -(end[1] - start[1]) / len;
  const ny = (end[0] - start[0]) / len;
  const ctrl: XY = [mid[0] + nx * bend * len, mid[1] + ny * bend * len];
  const st = styleOf(f, false);
  const d = bend === 0 ? `M ${r1(start[0])} ${r1(start[1])} L ${r1(end[0])} ${r1(end[1])}` : `M ${r1(start[0])} ${r1(start[1])} Q ${r1(ctrl[0])} ${r1(ctrl[1])} ${r1(end[0])} ${r1(end[1])}`;
  const nodes: VNode[] = pathsOf(gen.path(d, roughOptions(s.id, "shaft", st)), st);
  const towardEnd = bend === 0 ? start : ctrl;
  nodes.push(...head(end, towardEnd, s.id, "head", st));
  if (f.both === true) nodes.push(...head(start, bend === 0 ? end : ctrl, s.id, "tail", st));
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
  const label = text(f.label);
  if (label !== "") {
    const size = textSize(f.size ?? "s");
    // The middle of the (possibly bent) shaft.
    const m: XY = [0.25 * start[0] + 0.5 * ctrl[0] + 0.25 * end[0], 0.25 * start[1] + 0.5 * ctrl[1] + 0.25 * end[1]];
    const ux = (end[0] - start[0]) / len;
    const uy = (end[1] - start[1]) / len;
    let at: XY = m;
    let anchor: "start" | "middle" | "end" = "middle";
    const off = 10 + size * 0.5;
    if (f.at === "end") at = [end[0] + ux * off, end[1] + uy * off];
    else if (f.at === "start") at = [start[0] - ux * off, start[1] - uy * off];
    const side = typeof f.side === "string" ? f.side : "";
    if (side === "left") [at, anchor] = [[at[0] - 8, at[1]], "end"];
    else if (side === "right") [at, anchor] = [[at[0] + 8, at[1]], "start"];
    else if (side === "above") at = [at[0], at[1] - off];
    else if (side === "below") at = [at[0], at[1] + off];
    else if (f.at !== "end" && f.at !== "start") {
      // Beside the shaft: right of an upright arrow, above a level one.
      if (Math.abs(uy) > Math.abs(ux)) [at, anchor] = [[at[0] + 8, at[1]], "start"];
      else at = [at[0], at[1] - off];
    } else if (Math.abs(ux) > Math.abs(uy)) anchor = (f.at === "end") === ux > 0 ? "start" : "end";
    nodes.push(textNode([label], r1(at[0]), r1(at[1]), size, anchor, st.ink, false));
  }
  const track = bend === 0 ? [start, end] : [start, ctrl, end];
  return { nodes, placed: { box: boundsOf([start, end]), outline: "rect", track } };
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
  const label = text(f.label);
  if (label !== "") {
    const size = textSize(f.size ?? "s");
    const labelInk = typeof f.labelColor === "string" ? colourOf(f.labelColor).ink : st.ink;
    const upright = Math.abs(ny) >= Math.abs(nx);
    const at: XY = upright ? [tip[0], tip[1] + ny * (size * 0.7 + 4)] : [tip[0] + nx * 8, tip[1]];
    const anchor = upright ? "middle" : nx > 0 ? "start" : "end";
    nodes.push(textNode([label], r1(at[0]), r1(at[1]), size, anchor, labelInk, false));
  }
  return { nodes, placed: { box: boundsOf([a, b, tip]), outline: "rect" } };
}

function drawShape(s: Shape, find: Lookup): Drawn | null {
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
      return drawArrow(s, find);
    case "text":
      return drawText(s);
    case "brace":
      return drawBrace(s);
    case "icon":
      return drawIcon(s);
  }
}

/** A highlighter swash behind a placed shape. */
function swash(id: string, p: Placed): VElement[] {
  const opts = { seed: seedOf(id, "hl"), stroke: HIGHLIGHT, roughness: 1.4, bowing: 0.6, disableMultiStroke: true, fixedDecimalPlaceDigits: 1 };
  const st: Style = { ink: HIGHLIGHT, wash: HIGHLIGHT, width: 14, dash: undefined, fill: "none" };
  let d: Drawable;
  if (p.track && p.track.length >= 2) {
    d = gen.curve(p.track, { ...opts, strokeWidth: 14 });
  } else {
    const b = p.box;
    const width = Math.min(Math.max(b.h + 12, 16), 64);
    st.width = width;
    const y = b.y + b.h / 2;
    d = gen.line(b.x - 6, y, b.x + b.w + 6, y, { ...opts, strokeWidth: width });
  }
  return pathsOf(d, st).map((n) => ({ ...n, attrs: { ...n.attrs, opacity: 0.6 } }));
}

export interface DrawOptions {
  /** Mark the shapes this step added, so that the page can draw them in. */
  markFresh?: boolean;
}

/** The SVG of the drawing after step `k`. */
export function drawStep(scene: Scene, k: number, options: DrawOptions = {}): VElement {
  const state: StepState = scene.stateAt(k);
  const placed = new Map<string, Placed>();
  const find: Lookup = (id) => placed.get(id);
  const groups: VElement[] = [];
  for (const shape of state.shapes) {
    const drawn = drawShape(shape, find);
    if (!drawn) continue;
    placed.set(shape.id, drawn.placed);
    const faded = state.focus !== null && !state.focus.includes(shape.id);
    const fresh = options.markFresh === true && state.fresh.has(shape.id);
    const g = h("g", { "data-id": shape.id, class: fresh ? "shape fresh" : "shape", opacity: faded ? 0.22 : undefined }, drawn.nodes);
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
