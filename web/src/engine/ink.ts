// The hand-drawn look, shared with the card: rough.js strokes seeded by the part's id (so
// the same diagram always gives the same picture), the card's colours and its handwriting.
import rough from "roughjs";
import type { Options } from "roughjs/bin/core";
import { colourOf, FONT_FAMILY } from "../card/render/tables";
import { h, hashText, type VElement, type VNode } from "../card/render/vnode";

export { COLOURS, FONT_FAMILY, HIGHLIGHT } from "../card/render/tables";
export { h, type VElement, type VNode } from "../card/render/vnode";

export const gen = rough.generator();
export type Drawable = ReturnType<typeof gen.line>;
export type XY = [number, number];

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Pen {
  ink: string;
  wash: string;
  width: number;
  dash?: string;
  fill: "soft" | "solid" | "none" | "paper";
}

export const PAPER = "#fffdf8";
export const INK = colourOf("ink").ink;
export const PENCIL = colourOf("pencil").ink;

/** The colours a chart or a set of figures takes in turn. */
export const SERIES = ["blue", "orange", "green", "purple", "red", "teal", "pink", "yellow", "brown"];

export function pen(colour: unknown, fill: Pen["fill"] = "soft", extra: Partial<Pen> = {}): Pen {
  const c = colourOf(colour);
  return { ink: c.ink, wash: c.wash, width: 1.8, fill, ...extra };
}

function seed(id: string, part: string): number {
  return (hashText(`${id}/${part}`) % 2147483646) + 1;
}

export function opts(id: string, part: string, p: Pen, extra: Options = {}): Options {
  const o: Options = {
    seed: seed(id, part),
    stroke: p.ink,
    strokeWidth: p.width,
    roughness: 1.0,
    bowing: 0.8,
    fixedDecimalPlaceDigits: 1,
    ...extra,
  };
  if (p.fill === "soft") Object.assign(o, { fill: p.wash, fillStyle: "solid" });
  if (p.fill === "solid") Object.assign(o, { fill: p.ink, fillStyle: "solid" });
  if (p.fill === "paper") Object.assign(o, { fill: PAPER, fillStyle: "solid" });
  return o;
}

/** rough.js strokes as SVG paths; a dash applies to strokes, never to fills. */
export function paths(d: Drawable, p: Pen): VElement[] {
  return gen.toPaths(d).map((q) =>
    h("path", {
      d: q.d,
      stroke: q.stroke,
      "stroke-width": q.strokeWidth,
      fill: q.fill ?? "none",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
      "stroke-dasharray": q.stroke !== "none" && (q.fill ?? "none") === "none" ? p.dash : undefined,
    }),
  );
}

export const rect = (id: string, part: string, r: Rect, p: Pen, extra: Options = {}) =>
  paths(gen.rectangle(r.x, r.y, r.w, r.h, opts(id, part, p, extra)), p);

export const line = (id: string, part: string, a: XY, b: XY, p: Pen, extra: Options = {}) =>
  paths(gen.line(a[0], a[1], b[0], b[1], opts(id, part, p, extra)), p);

export const ellipse = (id: string, part: string, cx: number, cy: number, w: number, hh: number, p: Pen, extra: Options = {}) =>
  paths(gen.ellipse(cx, cy, w, hh, opts(id, part, p, extra)), p);

export const poly = (id: string, part: string, pts: XY[], p: Pen, extra: Options = {}) =>
  paths(gen.polygon(pts, opts(id, part, p, extra)), p);

export const curve = (id: string, part: string, pts: XY[], p: Pen, extra: Options = {}) =>
  paths(pts.length > 2 ? gen.curve(pts, opts(id, part, p, extra)) : gen.linearPath(pts, opts(id, part, p, extra)), p);

export const pathD = (id: string, part: string, d: string, p: Pen, extra: Options = {}) => paths(gen.path(d, opts(id, part, p, extra)), p);

/** An arrow head at `tip`, pointing away from `from`. */
export function head(id: string, part: string, tip: XY, from: XY, p: Pen, size = 11): VElement[] {
  const a = Math.atan2(tip[1] - from[1], tip[0] - from[0]);
  const l: XY = [tip[0] - size * Math.cos(a - 0.45), tip[1] - size * Math.sin(a - 0.45)];
  const r: XY = [tip[0] - size * Math.cos(a + 0.45), tip[1] - size * Math.sin(a + 0.45)];
  return paths(gen.linearPath([l, tip, r], opts(id, part, { ...p, dash: undefined }, { roughness: 0.5 })), { ...p, dash: undefined });
}

// Text --------------------------------------------------------------------------------

export const LINE_GAP = 1.25;
export const SIZE = { title: 26, label: 18, sub: 14, small: 13, caption: 17 };

// Kalam's Latin letters are about half an em wide; ideographs, kana and hangul take a whole
// em. Measuring from this keeps the layout the same with or without the font loaded.
function charEm(cp: number): number {
  if (cp >= 0x1100 && (cp <= 0x115f || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7a3) || (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) || (cp >= 0x1f300 && cp <= 0x1faff) || (cp >= 0x20000 && cp <= 0x3fffd))) return 1;
  if (cp === 0x20) return 0.3;
  return 0.53;
}

export function textWidth(s: string, size: number): number {
  let em = 0;
  for (const ch of s) em += charEm(ch.codePointAt(0) ?? 0);
  return em * size;
}

/** Breaks text into lines no wider than `width`; a word wider than that is broken too. */
export function wrap(s: string, size: number, width: number): string[] {
  const out: string[] = [];
  for (const para of s.split("\n")) {
    let cur = "";
    for (const word of para.split(/ +/).filter((w) => w !== "")) {
      const next = cur === "" ? word : `${cur} ${word}`;
      if (textWidth(next, size) <= width) {
        cur = next;
        continue;
      }
      if (cur !== "") out.push(cur);
      cur = "";
      // A word alone too wide (or text without spaces, as in Chinese) goes by characters.
      for (const ch of word) {
        if (cur !== "" && textWidth(cur + ch, size) > width) {
          out.push(cur);
          cur = "";
        }
        cur += ch;
      }
    }
    out.push(cur);
  }
  return out;
}

export function widest(lines: string[], size: number): number {
  return Math.max(0, ...lines.map((l) => textWidth(l, size)));
}

export interface TextStyle {
  size?: number;
  anchor?: "start" | "middle" | "end";
  colour?: string;
  bold?: boolean;
  italic?: boolean;
}

/** Lines of handwriting, the first centred on `y`; the text only ever becomes text nodes. */
export function write(lines: string[], x: number, y: number, s: TextStyle = {}): VElement {
  const size = s.size ?? SIZE.label;
  return h(
    "text",
    {
      x: r1(x),
      y: r1(y),
      "font-size": size,
      "font-family": FONT_FAMILY,
      "font-weight": s.bold ? 700 : 400,
      "font-style": s.italic ? "italic" : undefined,
      "text-anchor": s.anchor ?? "middle",
      "dominant-baseline": "central",
      fill: s.colour ?? INK,
    },
    lines.map((l, i) => h("tspan", { x: r1(x), dy: i === 0 ? 0 : r1(size * LINE_GAP) }, l)),
  );
}

/** Text wrapped to `width` and centred on (cx, cy). */
export function writeCentred(s: string, cx: number, cy: number, width: number, st: TextStyle = {}): VElement | null {
  if (s === "") return null;
  const size = st.size ?? SIZE.label;
  const lines = wrap(s, size, width);
  return write(lines, cx, cy - ((lines.length - 1) * size * LINE_GAP) / 2, st);
}

export function textHeight(lines: number, size: number): number {
  return lines <= 0 ? 0 : size * 1.2 + (lines - 1) * size * LINE_GAP;
}

export function r1(v: number): number {
  return Math.round(v * 10) / 10;
}

export function group(attrs: Record<string, string | number | undefined>, ...kids: (VNode | VNode[] | null | undefined | false)[]): VElement {
  return h("g", attrs, ...kids);
}
