// How each part looks: its size from its fields, and its drawing inside the place the layout
// gave it. Links and groups are drawn by the layout's pass (they depend on where others are).
import type { PartType } from "./catalog";
import { iconParts } from "./icons";
import {
  curve,
  ellipse,
  gen,
  h,
  head,
  INK,
  line,
  LINE_GAP,
  opts,
  PAPER,
  paths,
  pen,
  PENCIL,
  poly,
  r1,
  rect,
  SERIES,
  SIZE,
  textHeight,
  textWidth,
  widest,
  wrap,
  write,
  writeCentred,
  HIGHLIGHT,
  type Rect,
  type VNode,
  type XY,
} from "./ink";
import { itemKey, str, type Fields, type PartNow } from "./model";

export interface Size {
  w: number;
  h: number;
}

export interface DrawCtx {
  /** Items highlighted in this step. */
  hlItems: Set<string>;
}

interface Figure {
  measure(f: Fields): Size;
  draw(p: PartNow, r: Rect, ctx: DrawCtx): VNode[];
  /** How a link meets it. */
  outline?: "rect" | "ellipse";
}

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : null);

/** An item of a list figure as text (a string, a number, or an object's label). */
function itemText(v: unknown): string {
  if (v && typeof v === "object" && !Array.isArray(v)) {
    const o = v as Fields;
    return str(o.label ?? o.text ?? o.value ?? o.name, 200);
  }
  if (Array.isArray(v)) return v.map((x) => str(x, 120)).join(" ");
  return str(v, 200);
}

function itemColour(v: unknown, i: number): string {
  if (v && typeof v === "object" && !Array.isArray(v) && typeof (v as Fields).color === "string") return (v as Fields).color as string;
  return SERIES[i % SERIES.length];
}

function itemIds(v: unknown, i: number): (string | number)[] {
  const keys: (string | number)[] = [i];
  if (v && typeof v === "object" && !Array.isArray(v)) {
    const o = v as Fields;
    if (typeof o.id === "string") keys.push(o.id);
    const l = str(o.label ?? o.key);
    if (l !== "") keys.push(l);
  } else if (Array.isArray(v)) keys.push(str(v[0]));
  else keys.push(str(v));
  return keys;
}

function isHl(ctx: DrawCtx, id: string, keys: (string | number)[]): boolean {
  return keys.some((k) => ctx.hlItems.has(itemKey(id, k)));
}

/** The highlighter's wash behind a region. */
export function swash(id: string, part: string, r: Rect): VNode[] {
  const p = { ink: "none", wash: HIGHLIGHT, width: 0, fill: "none" as const };
  return paths(
    gen.rectangle(r.x - 5, r.y - 4, r.w + 10, r.h + 8, {
      ...opts(id, `swash-${part}`, p),
      stroke: "none",
      fill: HIGHLIGHT,
      fillStyle: "zigzag",
      hachureGap: 5,
      fillWeight: 5,
      roughness: 1.6,
    }),
    p,
  ).map((n) => ({ ...n, attrs: { ...n.attrs, opacity: 0.75 } }));
}

function labelAbove(label: string, r: Rect, lift = 0): VNode[] {
  if (label === "") return [];
  return [write([label], r.x + r.w / 2, r.y + 11 - lift, { size: SIZE.sub, colour: PENCIL, bold: true })];
}

const LABEL_SPACE = 26;

function icon(id: string, name: unknown, cx: number, cy: number, size: number, colour: string): VNode[] {
  const parts = iconParts(name);
  if (!parts) return [];
  const p = pen(colour, "none", { width: 1.5 });
  const ink = { ...p, ink: colour };
  const nodes: VNode[] = [];
  parts.forEach((part, i) => {
    const o = opts(id, `icon${i}`, ink, { roughness: 0.45, bowing: 0.4, strokeWidth: 1.5 * (24 / size) });
    const c = part.match(/^o ([\d.]+) ([\d.]+) ([\d.]+)$/);
    const d = c ? gen.ellipse(Number(c[1]), Number(c[2]), Number(c[3]) * 2, Number(c[3]) * 2, o) : gen.path(part, o);
    nodes.push(...paths(d, ink));
  });
  const k = size / 24;
  return [h("g", { transform: `translate(${r1(cx - size / 2)} ${r1(cy - size / 2)}) scale(${r1(k * 100) / 100})` }, nodes)];
}

// Boxes ---------------------------------------------------------------------------------

const BOX_TEXT = 190;

function boxText(f: Fields) {
  const label = wrap(str(f.label ?? f.text, 200) || str(f.id), SIZE.label, BOX_TEXT);
  const sub = str(f.sub, 200);
  const subLines = sub === "" ? [] : wrap(sub, SIZE.sub, BOX_TEXT);
  return { label, subLines };
}

const box: Figure = {
  measure(f) {
    const { label, subLines } = boxText(f);
    const hasIcon = iconParts(f.icon) !== null;
    const tw = Math.max(widest(label, SIZE.label), widest(subLines, SIZE.sub));
    const th = textHeight(label.length, SIZE.label) + (subLines.length ? textHeight(subLines.length, SIZE.sub) + 4 : 0);
    let w = Math.max(110, tw + 30 + (hasIcon ? 40 : 0));
    let hh = Math.max(58, th + 24);
    if (f.shape === "circle") w = hh = Math.max(w, hh) * 1.15;
    if (f.shape === "round") (w *= 1.25), (hh *= 1.25);
    if (f.shape === "diamond") (w *= 1.45), (hh *= 1.45);
    if (f.shape === "cylinder") hh += 16;
    return { w: Math.round(w), h: Math.round(hh) };
  },
  draw(p, r) {
    const f = p.fields;
    const colour = f.color ?? "blue";
    const st = pen(colour, f.fill === "solid" ? "solid" : f.fill === "none" ? "none" : "soft", { dash: f.dashed === true ? "7 6" : undefined });
    const nodes: VNode[] = [];
    const cx = r.x + r.w / 2;
    const cy = r.y + r.h / 2;
    switch (f.shape) {
      case "circle":
      case "round":
        nodes.push(...ellipse(p.id, "body", cx, cy, r.w, r.h, st));
        break;
      case "diamond":
        nodes.push(...poly(p.id, "body", [[cx, r.y], [r.x + r.w, cy], [cx, r.y + r.h], [r.x, cy]], st));
        break;
      case "cylinder": {
        const e = 16;
        nodes.push(...paths(gen.path(`M ${r.x} ${r.y + e / 2} L ${r.x} ${r.y + r.h - e / 2} A ${r.w / 2} ${e / 2} 0 0 0 ${r.x + r.w} ${r.y + r.h - e / 2} L ${r.x + r.w} ${r.y + e / 2}`, opts(p.id, "side", st)), st));
        nodes.push(...ellipse(p.id, "lid", cx, r.y + e / 2, r.w, e, st));
        break;
      }
      default:
        nodes.push(...rect(p.id, "body", r, st));
    }
    const ink = st.fill === "solid" ? "#ffffff" : INK;
    const { label, subLines } = boxText(f);
    const hasIcon = iconParts(f.icon) !== null;
    const textX = hasIcon ? cx + 18 : cx;
    if (hasIcon) nodes.push(...icon(p.id, f.icon, r.x + (r.w - Math.max(widest(label, SIZE.label), widest(subLines, SIZE.sub))) / 2 - 2, cy, 30, st.fill === "solid" ? "#ffffff" : st.ink));
    const th = textHeight(label.length, SIZE.label) + (subLines.length ? textHeight(subLines.length, SIZE.sub) + 4 : 0);
    let y = cy - th / 2 + SIZE.label * 0.6;
    nodes.push(write(label, textX, y, { size: SIZE.label, colour: ink, bold: true }));
    if (subLines.length) {
      y += textHeight(label.length, SIZE.label) - SIZE.label * 0.6 + 4 + SIZE.sub * 0.6;
      nodes.push(write(subLines, textX, y, { size: SIZE.sub, colour: st.fill === "solid" ? "#ffffff" : PENCIL }));
    }
    return nodes;
  },
};

// Records: a header and key/value rows ------------------------------------------------------

function rowPair(v: unknown): [string, string] {
  if (Array.isArray(v)) return [str(v[0], 120), v.length > 1 ? str(v[1], 200) : ""];
  if (v && typeof v === "object") {
    const o = v as Fields;
    return [str(o.key ?? o.label, 120), str(o.value, 200)];
  }
  return [str(v, 200), ""];
}

const ROW_H = 28;

const record: Figure = {
  measure(f) {
    const rows = list(f.rows).map(rowPair);
    const kw = Math.max(0, ...rows.map(([k]) => textWidth(k, SIZE.sub)));
    const vw = Math.max(0, ...rows.map(([, v]) => textWidth(v, SIZE.sub)));
    const lw = textWidth(str(f.label) || str(f.id), SIZE.label);
    return { w: Math.round(Math.max(130, lw + 30, kw + vw + (vw > 0 ? 44 : 28))), h: 38 + Math.max(1, rows.length) * ROW_H };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const st = pen(f.color ?? "purple", "paper");
    const rows = list(f.rows);
    const kw = Math.max(0, ...rows.map((v) => textWidth(rowPair(v)[0], SIZE.sub)));
    const nodes: VNode[] = [...rect(p.id, "body", r, st)];
    nodes.push(...rect(p.id, "headfill", { x: r.x, y: r.y, w: r.w, h: 36 }, pen(f.color ?? "purple", "soft"), { roughness: 0.6 }));
    nodes.push(write([str(f.label) || p.id], r.x + r.w / 2, r.y + 18, { bold: true }));
    rows.forEach((v, i) => {
      const [k, val] = rowPair(v);
      const y = r.y + 38 + i * ROW_H;
      const cell = { x: r.x + 4, y: y + 2, w: r.w - 8, h: ROW_H - 4 };
      if (isHl(ctx, p.id, itemIds(v, i))) nodes.unshift(...swash(p.id, `row${i}`, cell));
      if (i > 0) nodes.push(...line(p.id, `rule${i}`, [r.x + 6, y], [r.x + r.w - 6, y], pen("grey", "none", { width: 1 }), { roughness: 0.5 }));
      nodes.push(write([k], r.x + 12, y + ROW_H / 2, { size: SIZE.sub, anchor: "start", colour: val ? PENCIL : INK }));
      if (val) nodes.push(write([val], r.x + 12 + kw + 18, y + ROW_H / 2, { size: SIZE.sub, anchor: "start" }));
    });
    return nodes;
  },
};

// Cells: an array, a row of memory, a string of letters ---------------------------------------

function cellW(f: Fields): number[] {
  return list(f.cells).map((c) => Math.max(38, textWidth(itemText(c), SIZE.label) + 16));
}

const cells: Figure = {
  measure(f) {
    const ws = cellW(f);
    const total = ws.reduce((a, b) => a + b, 0);
    const lw = textWidth(str(f.label), SIZE.sub);
    return { w: Math.round(Math.max(total, lw, 40)), h: (str(f.label) ? LABEL_SPACE : 0) + 42 + (f.index === false ? 0 : 20) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const ws = cellW(f);
    const total = ws.reduce((a, b) => a + b, 0);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const from = num(f.from) ?? 0;
    let x = r.x + (r.w - total) / 2;
    list(f.cells).forEach((c, i) => {
      const cell = { x, y: top, w: ws[i], h: 42 };
      if (isHl(ctx, p.id, itemIds(c, i))) nodes.push(...swash(p.id, `cell${i}`, cell));
      nodes.push(...rect(p.id, `cell${i}`, cell, pen(itemColourOr(c, f.color ?? "teal"), "soft")));
      nodes.push(write([itemText(c)], x + ws[i] / 2, top + 21, { bold: true }));
      if (f.index !== false) nodes.push(write([String(from + i)], x + ws[i] / 2, top + 53, { size: SIZE.small, colour: PENCIL }));
      x += ws[i];
    });
    return nodes;
  },
};

function itemColourOr(v: unknown, fallback: unknown): unknown {
  return v && typeof v === "object" && !Array.isArray(v) && typeof (v as Fields).color === "string" ? (v as Fields).color : fallback;
}

// Notes ----------------------------------------------------------------------------------

const NOTE_W = 190;

const note: Figure = {
  measure(f) {
    const lines = wrap(str(f.text ?? f.label, 400), SIZE.sub, NOTE_W);
    return { w: Math.round(Math.max(90, widest(lines, SIZE.sub) + 28)), h: Math.round(textHeight(lines.length, SIZE.sub) + 24) };
  },
  draw(p, r) {
    const f = p.fields;
    const st = pen(f.color ?? "yellow", "soft");
    const fold = 12;
    const nodes: VNode[] = [
      ...poly(p.id, "paper", [[r.x, r.y], [r.x + r.w - fold, r.y], [r.x + r.w, r.y + fold], [r.x + r.w, r.y + r.h], [r.x, r.y + r.h]], st, { roughness: 0.7 }),
      ...line(p.id, "fold", [r.x + r.w - fold, r.y], [r.x + r.w - fold, r.y + fold], st, { roughness: 0.4 }),
      ...line(p.id, "fold2", [r.x + r.w - fold, r.y + fold], [r.x + r.w, r.y + fold], st, { roughness: 0.4 }),
    ];
    const lines = wrap(str(f.text ?? f.label, 400), SIZE.sub, NOTE_W);
    nodes.push(write(lines, r.x + 14, r.y + 12 + SIZE.sub * 0.6, { size: SIZE.sub, anchor: "start" }));
    return nodes;
  },
};

// Trees ----------------------------------------------------------------------------------

interface TreeNode {
  label: string;
  keys: string[];
  kids: TreeNode[];
  w: number;
  x: number;
  depth: number;
  colour: unknown;
}

const TREE_GAP = 18;
const TREE_LEVEL = 70;
const TREE_H = 36;

function readTree(v: unknown, depth: number, budget: { n: number }): TreeNode | null {
  if (budget.n <= 0) return null;
  budget.n--;
  const o = typeof v === "string" ? { label: v } : v && typeof v === "object" && !Array.isArray(v) ? (v as Fields) : null;
  if (!o) return null;
  const label = str(o.label ?? o.text ?? o.id, 80);
  const keys = [label, typeof o.id === "string" ? o.id : ""].filter((k) => k !== "");
  const kids = depth > 12 ? [] : list(o.kids).map((k) => readTree(k, depth + 1, budget)).filter((k): k is TreeNode => k !== null);
  return { label, keys, kids, w: Math.max(44, Math.min(170, textWidth(label, SIZE.sub) + 22)), x: 0, depth, colour: o.color };
}

/** Places leaves side by side and each parent over its children; returns the width used. */
function placeTree(n: TreeNode, left: number): number {
  if (n.kids.length === 0) {
    n.x = left + n.w / 2;
    return n.w;
  }
  let x = left;
  for (const k of n.kids) x += placeTree(k, x) + TREE_GAP;
  const used = x - TREE_GAP - left;
  const mid = (n.kids[0].x + n.kids[n.kids.length - 1].x) / 2;
  if (used < n.w) {
    // A parent wider than its children: move them under it.
    const shift = (n.w - used) / 2;
    const move = (t: TreeNode) => {
      t.x += shift;
      t.kids.forEach(move);
    };
    n.kids.forEach(move);
    n.x = left + n.w / 2;
    return n.w;
  }
  n.x = mid;
  return used;
}

function treeOf(f: Fields): { root: TreeNode | null; w: number; depth: number } {
  const root = readTree(f.root, 0, { n: 80 });
  if (!root) return { root: null, w: 0, depth: 0 };
  const w = placeTree(root, 0);
  let depth = 0;
  const walk = (t: TreeNode) => {
    depth = Math.max(depth, t.depth);
    t.kids.forEach(walk);
  };
  walk(root);
  return { root, w, depth };
}

const tree: Figure = {
  measure(f) {
    const { w, depth } = treeOf(f);
    return { w: Math.round(Math.max(80, w, textWidth(str(f.label), SIZE.sub))), h: (str(f.label) ? LABEL_SPACE : 0) + depth * TREE_LEVEL + TREE_H + 4 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const { root, w } = treeOf(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    if (!root) return nodes;
    const ox = r.x + (r.w - w) / 2;
    const oy = r.y + (str(f.label) ? LABEL_SPACE : 0) + TREE_H / 2;
    let n = 0;
    const edges: VNode[] = [];
    const boxes: VNode[] = [];
    const visit = (t: TreeNode, path: string) => {
      const cx = ox + t.x;
      const cy = oy + t.depth * TREE_LEVEL;
      const i = n++;
      for (const [j, k] of t.kids.entries()) {
        edges.push(...curve(p.id, `edge${path}.${j}`, [[cx, cy + TREE_H / 2], [ox + k.x, oy + k.depth * TREE_LEVEL - TREE_H / 2]], pen("pencil", "none", { width: 1.5 }), { roughness: 0.6 }));
        visit(k, `${path}.${j}`);
      }
      const cell = { x: cx - t.w / 2, y: cy - TREE_H / 2, w: t.w, h: TREE_H };
      if (isHl(ctx, p.id, [i, ...t.keys])) boxes.push(...swash(p.id, `node${path}`, cell));
      const colour = t.colour ?? (t.depth === 0 ? "orange" : t.kids.length ? "blue" : "green");
      boxes.push(...rect(p.id, `node${path}`, cell, pen(colour, "soft"), { roughness: 0.8 }));
      boxes.push(write([t.label], cx, cy, { size: SIZE.sub, bold: t.depth === 0 }));
    };
    visit(root, "r");
    return [...nodes, ...edges, ...boxes];
  },
};

// Timelines ------------------------------------------------------------------------------

const SLOT = 136;

function events(f: Fields) {
  return list(f.events).map((e, i) => {
    const o: Fields = e && typeof e === "object" && !Array.isArray(e) ? (e as Fields) : Array.isArray(e) ? { at: e[0], label: e[1] } : { label: e };
    return { at: str(o.at ?? o.when ?? o.date, 40), label: wrap(str(o.label ?? o.text, 160), SIZE.sub, SLOT - 14), keys: itemIds(e, i), colour: o.color };
  });
}

const timeline: Figure = {
  measure(f) {
    const ev = events(f);
    const tall = Math.max(1, ...ev.map((e) => e.label.length));
    return { w: Math.max(SLOT * Math.max(ev.length, 2), textWidth(str(f.label), SIZE.sub)), h: (str(f.label) ? LABEL_SPACE : 0) + 70 + textHeight(tall, SIZE.sub) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const ev = events(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const y = r.y + (str(f.label) ? LABEL_SPACE : 0) + 40;
    const st = pen(f.color ?? "ink", "none", { width: 2.2 });
    nodes.push(...line(p.id, "axis", [r.x + 4, y], [r.x + r.w - 8, y], st));
    nodes.push(...head(p.id, "axishead", [r.x + r.w - 2, y], [r.x, y], st));
    const slot = r.w / Math.max(ev.length, 1);
    ev.forEach((e, i) => {
      const x = r.x + slot * (i + 0.5);
      const hl = isHl(ctx, p.id, e.keys);
      if (hl) nodes.push(...swash(p.id, `ev${i}`, { x: x - slot / 2 + 6, y: y - 34, w: slot - 12, h: 44 + textHeight(e.label.length, SIZE.sub) }));
      nodes.push(...ellipse(p.id, `dot${i}`, x, y, 13, 13, pen(e.colour ?? SERIES[i % SERIES.length], "solid"), { roughness: 0.4 }));
      if (e.at) nodes.push(write([e.at], x, y - 20, { size: SIZE.sub, bold: true, colour: pen(e.colour ?? SERIES[i % SERIES.length]).ink }));
      if (e.label.length) nodes.push(write(e.label, x, y + 22, { size: SIZE.sub }));
    });
    return nodes;
  },
};

// Charts ---------------------------------------------------------------------------------

function chartItems(f: Fields) {
  return list(f.items)
    .map((v, i) => {
      const o: Fields = Array.isArray(v) ? { label: v[0], value: v[1] } : v && typeof v === "object" ? (v as Fields) : { label: "", value: v };
      const value = num(o.value);
      return value === null ? null : { label: str(o.label, 40), value, colour: o.color ?? SERIES[i % SERIES.length], keys: itemIds(v, i) };
    })
    .filter((x): x is NonNullable<typeof x> => x !== null)
    .slice(0, 24);
}

const CHART_H = 190;

const chart: Figure = {
  measure(f) {
    const items = chartItems(f);
    const head = str(f.label) ? LABEL_SPACE : 0;
    if (f.kind === "pie") {
      const lw = Math.max(0, ...items.map((i) => textWidth(`${i.label} ${i.value}`, SIZE.sub)));
      return { w: Math.round(CHART_H + 40 + lw + 20), h: head + CHART_H };
    }
    const bar = Math.max(46, ...items.map((i) => textWidth(i.label, SIZE.small) + 10));
    return { w: Math.round(Math.max(240, 56 + items.length * bar)), h: head + CHART_H + 30 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const items = chartItems(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const unit = str(f.unit, 12);
    if (f.kind === "pie") {
      const total = items.reduce((a, i) => a + Math.max(0, i.value), 0) || 1;
      const d = CHART_H - 10;
      const cx = r.x + d / 2 + 6;
      const cy = top + CHART_H / 2;
      let a = -Math.PI / 2;
      items.forEach((it, i) => {
        const span = (Math.max(0, it.value) / total) * Math.PI * 2;
        if (span <= 0) return;
        const st = pen(it.colour, "none", { width: 1.6 });
        const arc = gen.arc(cx, cy, d, d, a, a + span, true, { ...opts(p.id, `slice${i}`, st), fill: pen(it.colour).wash, fillStyle: "solid" });
        if (isHl(ctx, p.id, it.keys)) nodes.push(...swash(p.id, `slice${i}`, { x: cx - d / 2, y: cy - d / 2, w: d, h: d }));
        nodes.push(...paths(arc, st));
        const mid = a + span / 2;
        if (span > 0.35) nodes.push(write([`${Math.round((it.value / total) * 100)}%`], cx + Math.cos(mid) * d * 0.32, cy + Math.sin(mid) * d * 0.32, { size: SIZE.small, bold: true }));
        a += span;
      });
      items.forEach((it, i) => {
        const y = top + 20 + i * 24;
        const lx = r.x + d + 34;
        nodes.push(...rect(p.id, `key${i}`, { x: lx, y: y - 7, w: 14, h: 14 }, pen(it.colour, "solid"), { roughness: 0.4 }));
        nodes.push(write([`${it.label}  ${it.value}${unit}`], lx + 22, y, { size: SIZE.sub, anchor: "start" }));
      });
      return nodes;
    }
    const x0 = r.x + 40;
    const y0 = top + CHART_H;
    const x1 = r.x + r.w - 6;
    const max = Math.max(0, ...items.map((i) => i.value));
    const min = Math.min(0, ...items.map((i) => i.value));
    const span = max - min || 1;
    const yOf = (v: number) => y0 - ((v - min) / span) * (CHART_H - 24);
    const axis = pen("ink", "none", { width: 1.8 });
    nodes.push(...line(p.id, "yaxis", [x0, top + 4], [x0, y0], axis), ...line(p.id, "xaxis", [x0, yOf(0)], [x1, yOf(0)], axis));
    nodes.push(write([`${fmt(max)}${unit}`], x0 - 6, yOf(max), { size: SIZE.small, anchor: "end", colour: PENCIL }));
    if (min < 0) nodes.push(write([`${fmt(min)}${unit}`], x0 - 6, yOf(min), { size: SIZE.small, anchor: "end", colour: PENCIL }));
    else nodes.push(write(["0"], x0 - 6, yOf(0), { size: SIZE.small, anchor: "end", colour: PENCIL }));
    const slot = (x1 - x0) / Math.max(items.length, 1);
    const pts: XY[] = [];
    items.forEach((it, i) => {
      const cx = x0 + slot * (i + 0.5);
      const y = yOf(it.value);
      const hl = isHl(ctx, p.id, it.keys);
      if (f.kind === "line") {
        pts.push([cx, y]);
        if (hl) nodes.push(...swash(p.id, `pt${i}`, { x: cx - 14, y: y - 14, w: 28, h: 28 }));
      } else {
        const bw = Math.min(60, slot * 0.62);
        const bar = { x: cx - bw / 2, y: Math.min(y, yOf(0)), w: bw, h: Math.max(2, Math.abs(yOf(0) - y)) };
        if (hl) nodes.push(...swash(p.id, `bar${i}`, bar));
        const st = pen(it.colour, "none", { width: 1.6 });
        nodes.push(...paths(gen.rectangle(bar.x, bar.y, bar.w, bar.h, { ...opts(p.id, `bar${i}`, st), fill: st.ink, fillStyle: "hachure", hachureGap: 6, fillWeight: 1.4 }), st));
      }
      nodes.push(write([`${fmt(it.value)}`], cx, y - 12, { size: SIZE.small, bold: true }));
      nodes.push(write([it.label], cx, y0 + 16, { size: SIZE.small }));
    });
    if (pts.length > 1) nodes.push(...curve(p.id, "line", pts, pen(f.color ?? "blue", "none", { width: 2.4 }), { roughness: 0.6 }));
    pts.forEach((q, i) => nodes.push(...ellipse(p.id, `ptdot${i}`, q[0], q[1], 9, 9, pen(f.color ?? "blue", "solid"), { roughness: 0.3 })));
    return nodes;
  },
};

function fmt(v: number): string {
  return Number.isInteger(v) ? String(v) : String(Math.round(v * 100) / 100);
}

// Matrices and tables ----------------------------------------------------------------------

function grid(f: Fields, field: string): string[][] {
  return list(f[field])
    .slice(0, 30)
    .map((row) => (Array.isArray(row) ? row.slice(0, 16).map((c) => itemText(c)) : [itemText(row)]));
}

function colWidths(rows: string[][], size: number, min: number): number[] {
  const n = Math.max(0, ...rows.map((r) => r.length));
  return Array.from({ length: n }, (_, j) => Math.max(min, ...rows.map((r) => textWidth(r[j] ?? "", size) + 18)));
}

const CELL_H = 32;

const matrix: Figure = {
  measure(f) {
    const rows = grid(f, "rows");
    const ws = colWidths(rows, SIZE.label, 40);
    const rl = list(f.rowLabels).map((l) => str(l, 30));
    const lw = rl.length ? Math.max(...rl.map((l) => textWidth(l, SIZE.sub))) + 12 : 0;
    const top = (str(f.label) ? LABEL_SPACE : 0) + (list(f.colLabels).length ? 22 : 0);
    return { w: Math.round(Math.max(60, lw + ws.reduce((a, b) => a + b, 0) + 24)), h: top + Math.max(1, rows.length) * CELL_H + 10 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const rows = grid(f, "rows");
    const ws = colWidths(rows, SIZE.label, 40);
    const rl = list(f.rowLabels).map((l) => str(l, 30));
    const cl = list(f.colLabels).map((l) => str(l, 30));
    const lw = rl.length ? Math.max(...rl.map((l) => textWidth(l, SIZE.sub))) + 12 : 0;
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0) + (cl.length ? 22 : 0) + 5;
    const left = r.x + lw + 12;
    const inner = ws.reduce((a, b) => a + b, 0);
    const hh = rows.length * CELL_H;
    const br = pen(f.color ?? "ink", "none", { width: 2 });
    nodes.push(...paths(gen.linearPath([[left + 8, top - 2], [left - 2, top - 2], [left - 2, top + hh + 2], [left + 8, top + hh + 2]], opts(p.id, "lb", br)), br));
    nodes.push(...paths(gen.linearPath([[left + inner - 8, top - 2], [left + inner + 2, top - 2], [left + inner + 2, top + hh + 2], [left + inner - 8, top + hh + 2]], opts(p.id, "rb", br)), br));
    cl.forEach((l, j) => {
      const x = left + ws.slice(0, j).reduce((a, b) => a + b, 0) + ws[j] / 2;
      nodes.push(write([l], x, top - 14, { size: SIZE.small, colour: PENCIL }));
    });
    rows.forEach((row, i) => {
      const y = top + i * CELL_H + CELL_H / 2;
      if (rl[i]) nodes.push(write([rl[i]], left - 12, y, { size: SIZE.sub, anchor: "end", colour: PENCIL }));
      if (isHl(ctx, p.id, [i])) nodes.unshift(...swash(p.id, `mrow${i}`, { x: left, y: y - CELL_H / 2 + 2, w: inner, h: CELL_H - 4 }));
      let x = left;
      row.forEach((c, j) => {
        if (isHl(ctx, p.id, [`${i},${j}`])) nodes.unshift(...swash(p.id, `mcell${i},${j}`, { x: x + 2, y: y - CELL_H / 2 + 2, w: ws[j] - 4, h: CELL_H - 4 }));
        nodes.push(write([c], x + ws[j] / 2, y, {}));
        x += ws[j];
      });
    });
    return nodes;
  },
};

const table: Figure = {
  measure(f) {
    const all = [list(f.head).map((c) => itemText(c)), ...grid(f, "rows")];
    const ws = colWidths(all, SIZE.sub, 50);
    const hasHead = list(f.head).length > 0;
    return { w: Math.round(Math.max(80, ws.reduce((a, b) => a + b, 0), textWidth(str(f.label), SIZE.sub))), h: (str(f.label) ? LABEL_SPACE : 0) + (grid(f, "rows").length + (hasHead ? 1 : 0)) * CELL_H + 2 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const headRow = list(f.head).map((c) => itemText(c));
    const rows = grid(f, "rows");
    const ws = colWidths([headRow, ...rows], SIZE.sub, 50);
    const total = ws.reduce((a, b) => a + b, 0);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const x0 = r.x + (r.w - total) / 2;
    let y = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const all = headRow.length ? [headRow, ...rows] : rows;
    const frame = { x: x0, y, w: total, h: all.length * CELL_H };
    const st = pen(f.color ?? "blue", "paper");
    nodes.push(...rect(p.id, "frame", frame, st, { roughness: 0.7 }));
    if (headRow.length) nodes.push(...rect(p.id, "head", { x: x0, y, w: total, h: CELL_H }, pen(f.color ?? "blue", "soft"), { roughness: 0.5 }));
    all.forEach((row, i) => {
      const isHead = headRow.length > 0 && i === 0;
      const dataIndex = headRow.length ? i - 1 : i;
      if (!isHead && isHl(ctx, p.id, [dataIndex, row[0] ?? ""])) nodes.push(...swash(p.id, `trow${i}`, { x: x0 + 3, y: y + 3, w: total - 6, h: CELL_H - 6 }));
      if (i > 0) nodes.push(...line(p.id, `hr${i}`, [x0, y], [x0 + total, y], pen("grey", "none", { width: 1 }), { roughness: 0.5 }));
      let x = x0;
      row.forEach((c, j) => {
        nodes.push(write([c], x + ws[j] / 2, y + CELL_H / 2, { size: SIZE.sub, bold: isHead }));
        x += ws[j];
      });
      y += CELL_H;
    });
    let x = x0;
    ws.slice(0, -1).forEach((w, j) => {
      x += w;
      nodes.push(...line(p.id, `vr${j}`, [x, frame.y], [x, frame.y + frame.h], pen("grey", "none", { width: 1 }), { roughness: 0.5 }));
    });
    return nodes;
  },
};

// Stacks and queues ------------------------------------------------------------------------

function itemsOf(f: Fields): unknown[] {
  return list(f.items).slice(0, 30);
}

const stack: Figure = {
  measure(f) {
    const items = itemsOf(f);
    const w = Math.max(120, ...items.map((i) => textWidth(itemText(i), SIZE.label) + 30));
    return { w: Math.round(w + 60), h: (str(f.label) ? LABEL_SPACE : 0) + Math.max(1, items.length) * 38 + 12 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const items = itemsOf(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const w = r.w - 60;
    const x = r.x + 48;
    let y = r.y + (str(f.label) ? LABEL_SPACE : 0);
    // The walls of the container, open at the top.
    const wall = pen("ink", "none", { width: 2 });
    nodes.push(...paths(gen.linearPath([[x - 6, y], [x - 6, y + items.length * 38 + 8], [x + w + 6, y + items.length * 38 + 8], [x + w + 6, y]], opts(p.id, "walls", wall)), wall));
    items.forEach((it, i) => {
      const cell = { x, y: y + 2, w, h: 34 };
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `item${i}`, cell));
      nodes.push(...rect(p.id, `item${i}`, cell, pen(itemColourOr(it, f.color ?? "orange"), "soft"), { roughness: 0.8 }));
      nodes.push(write([itemText(it)], x + w / 2, y + 19, {}));
      if (i === 0) {
        nodes.push(write(["top"], r.x + 14, y + 19, { size: SIZE.small, colour: PENCIL }));
        nodes.push(...line(p.id, "toparrow", [r.x + 28, y + 19], [x - 12, y + 19], pen("pencil", "none", { width: 1.4 })));
        nodes.push(...head(p.id, "tophead", [x - 10, y + 19], [r.x, y + 19], pen("pencil", "none", { width: 1.4 }), 8));
      }
      y += 38;
    });
    return nodes;
  },
};

const queue: Figure = {
  measure(f) {
    const items = itemsOf(f);
    const ws = items.map((i) => Math.max(52, textWidth(itemText(i), SIZE.label) + 20));
    return { w: Math.round(ws.reduce((a, b) => a + b + 6, 0) + 120), h: (str(f.label) ? LABEL_SPACE : 0) + 74 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const items = itemsOf(f);
    const ws = items.map((i) => Math.max(52, textWidth(itemText(i), SIZE.label) + 20));
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const y = r.y + (str(f.label) ? LABEL_SPACE : 0) + 6;
    const arrow = pen("pencil", "none", { width: 1.5 });
    // Items leave at the front (left) and join at the back (right).
    nodes.push(...line(p.id, "out", [r.x + 54, y + 19], [r.x + 6, y + 19], arrow), ...head(p.id, "outhead", [r.x + 4, y + 19], [r.x + 60, y + 19], arrow, 8));
    let x = r.x + 60;
    items.forEach((it, i) => {
      const cell = { x, y, w: ws[i], h: 38 };
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `q${i}`, cell));
      nodes.push(...rect(p.id, `q${i}`, cell, pen(itemColourOr(it, f.color ?? "green"), "soft"), { roughness: 0.8 }));
      nodes.push(write([itemText(it)], x + ws[i] / 2, y + 19, {}));
      x += ws[i] + 6;
    });
    nodes.push(...line(p.id, "in", [r.x + r.w - 4, y + 19], [x + 6, y + 19], arrow), ...head(p.id, "inhead", [x + 2, y + 19], [r.x + r.w, y + 19], arrow, 8));
    nodes.push(write(["front"], r.x + 80, y + 54, { size: SIZE.small, colour: PENCIL }));
    nodes.push(write(["back"], x - 30, y + 54, { size: SIZE.small, colour: PENCIL }));
    return nodes;
  },
};

// Cycles and pyramids ----------------------------------------------------------------------

function cycleGeometry(f: Fields) {
  const items = itemsOf(f).slice(0, 10);
  const labels = items.map((i) => wrap(itemText(i), SIZE.sub, 120));
  const bw = Math.max(70, ...labels.map((l) => widest(l, SIZE.sub) + 22));
  const bh = Math.max(34, ...labels.map((l) => textHeight(l.length, SIZE.sub) + 14));
  const n = Math.max(items.length, 1);
  const radius = Math.max(90, bw + 10, (n * (bw + 40)) / (2 * Math.PI));
  return { items, labels, bw, bh, radius };
}

const cycle: Figure = {
  measure(f) {
    const { bw, bh, radius } = cycleGeometry(f);
    return { w: Math.round(2 * radius + bw + 10), h: Math.round((str(f.label) ? LABEL_SPACE : 0) + 2 * radius + bh + 10) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const { items, labels, bw, bh, radius } = cycleGeometry(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const cx = r.x + r.w / 2;
    const cy = r.y + (str(f.label) ? LABEL_SPACE : 0) + bh / 2 + 5 + radius;
    const n = items.length;
    const at = (i: number): XY => [cx + radius * Math.cos(-Math.PI / 2 + (2 * Math.PI * i) / n), cy + radius * Math.sin(-Math.PI / 2 + (2 * Math.PI * i) / n)];
    const arrows = pen("pencil", "none", { width: 1.6 });
    for (let i = 0; i < n && n > 1; i++) {
      // An arc between neighbours that starts and ends clear of their boxes: along the
      // circle a box reaches out by its half width where the circle runs across, and by its
      // half height where it runs up and down.
      const clearOf = (a: number) => (Math.abs(Math.sin(a)) * bw) / 2 + (Math.abs(Math.cos(a)) * bh) / 2 + 12;
      const s0 = -Math.PI / 2 + (2 * Math.PI * i) / n;
      const s1 = -Math.PI / 2 + (2 * Math.PI * (i + 1)) / n;
      const a0 = s0 + clearOf(s0) / radius;
      const a1 = s1 - clearOf(s1) / radius;
      if (a1 <= a0) continue;
      const pts: XY[] = [0, 0.5, 1].map((t) => [cx + radius * Math.cos(a0 + (a1 - a0) * t), cy + radius * Math.sin(a0 + (a1 - a0) * t)]);
      nodes.push(...curve(p.id, `arc${i}`, pts, arrows, { roughness: 0.6 }));
      nodes.push(...head(p.id, `arch${i}`, pts[2], [cx + radius * Math.cos(a1 - 0.15), cy + radius * Math.sin(a1 - 0.15)], arrows, 9));
    }
    items.forEach((it, i) => {
      const [x, y] = at(i);
      const cell = { x: x - bw / 2, y: y - bh / 2, w: bw, h: bh };
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `c${i}`, cell));
      nodes.push(...rect(p.id, `c${i}`, cell, pen(itemColour(it, i), "soft"), { roughness: 0.8 }));
      nodes.push(write(labels[i], x, y - ((labels[i].length - 1) * SIZE.sub * LINE_GAP) / 2, { size: SIZE.sub }));
    });
    return nodes;
  },
};

function pyramidGeometry(f: Fields) {
  const items = itemsOf(f).slice(0, 8);
  const n = Math.max(items.length, 1);
  const base = Math.max(240, Math.min(460, 90 * n));
  const layerH = 44;
  const texts = items.map((it) => itemText(it));
  // A label that does not fit in its layer is written beside it.
  const half = (i: number) => ((i + 0.6) / n) * (base / 2);
  const beside = texts.map((t, i) => textWidth(t, SIZE.sub) + 16 > 2 * half(i));
  const reach = Math.max(base / 2, ...texts.map((t, i) => (beside[i] ? half(i) + 14 + textWidth(t, SIZE.sub) : 0)));
  return { items, texts, n, base, layerH, beside, w: Math.round(base / 2 + reach + 4) };
}

const pyramid: Figure = {
  measure(f) {
    const g = pyramidGeometry(f);
    return { w: g.w, h: (str(f.label) ? LABEL_SPACE : 0) + g.n * g.layerH };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const g = pyramidGeometry(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const cx = r.x + g.base / 2 + 2;
    const half = (y: number) => ((y - top) / (g.n * g.layerH)) * (g.base / 2);
    g.items.forEach((it, i) => {
      const y0 = top + i * g.layerH;
      const y1 = y0 + g.layerH;
      const pts: XY[] = [[cx - half(y0), y0], [cx + half(y0), y0], [cx + half(y1), y1], [cx - half(y1), y1]];
      if (i === 0) pts.splice(0, 2, [cx, y0]);
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `layer${i}`, { x: cx - half(y1), y: y0, w: 2 * half(y1), h: g.layerH }));
      nodes.push(...poly(p.id, `layer${i}`, pts, pen(itemColour(it, i), "soft"), { roughness: 0.8 }));
      const ty = y0 + g.layerH * (i === 0 ? 0.62 : 0.5);
      if (g.beside[i]) {
        const edge = cx + half(ty);
        nodes.push(...line(p.id, `lead${i}`, [edge + 2, ty], [edge + 10, ty], pen("pencil", "none", { width: 1.2 }), { roughness: 0.3 }));
        nodes.push(write([g.texts[i]], edge + 14, ty, { size: SIZE.sub, bold: i === 0, anchor: "start" }));
      } else nodes.push(write([g.texts[i]], cx, ty, { size: SIZE.sub, bold: i === 0 }));
    });
    return nodes;
  },
};

// Lists, free text and pictures -------------------------------------------------------------

const LIST_W = 300;

function listLines(f: Fields) {
  return itemsOf(f).map((it) => wrap(itemText(it), SIZE.sub + 1, LIST_W));
}

const listFig: Figure = {
  measure(f) {
    const ls = listLines(f);
    const w = Math.max(100, ...ls.map((l) => widest(l, SIZE.sub + 1) + 34), textWidth(str(f.label), SIZE.label));
    return { w: Math.round(w + 8), h: Math.round((str(f.label) ? 30 : 0) + ls.reduce((a, l) => a + textHeight(l.length, SIZE.sub + 1) + 8, 0) + 6) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const ls = listLines(f);
    const nodes: VNode[] = [];
    let y = r.y + 4;
    if (str(f.label)) {
      nodes.push(write([str(f.label)], r.x + 4, y + 11, { anchor: "start", bold: true }));
      y += 30;
    }
    const items = itemsOf(f);
    ls.forEach((l, i) => {
      const hgt = textHeight(l.length, SIZE.sub + 1);
      if (isHl(ctx, p.id, itemIds(items[i], i))) nodes.push(...swash(p.id, `li${i}`, { x: r.x + 26, y, w: widest(l, SIZE.sub + 1) + 6, h: hgt }));
      const by = y + (SIZE.sub + 1) * 0.6;
      if (f.ordered === true) nodes.push(write([`${i + 1}.`], r.x + 18, by, { size: SIZE.sub + 1, anchor: "end", bold: true, colour: pen(f.color ?? "blue").ink }));
      else nodes.push(...ellipse(p.id, `bullet${i}`, r.x + 12, by, 8, 8, pen(itemColour(items[i], 0), "solid"), { roughness: 0.3 }));
      nodes.push(write(l, r.x + 28, by, { size: SIZE.sub + 1, anchor: "start" }));
      y += hgt + 8;
    });
    return nodes;
  },
};

const TEXT_SIZES: Record<string, number> = { s: 15, m: 19, l: 24, xl: 30 };

function freeText(f: Fields) {
  const size = TEXT_SIZES[str(f.size)] ?? TEXT_SIZES.m;
  return { size, lines: wrap(str(f.text ?? f.label, 600), size, 340) };
}

const text: Figure = {
  measure(f) {
    const { size, lines } = freeText(f);
    return { w: Math.round(Math.max(20, widest(lines, size) + 8)), h: Math.round(textHeight(lines.length, size) + 6) };
  },
  draw(p, r) {
    const { size, lines } = freeText(p.fields);
    return [write(lines, r.x + r.w / 2, r.y + 3 + size * 0.6, { size, colour: pen(p.fields.color ?? "ink").ink, bold: p.fields.bold === true })];
  },
};

const picture: Figure = {
  measure(f) {
    const lines = wrap(str(f.label, 120), SIZE.sub, 150);
    return { w: Math.round(Math.max(84, widest(lines, SIZE.sub) + 10)), h: Math.round(78 + textHeight(lines.length, SIZE.sub)) };
  },
  draw(p, r) {
    const f = p.fields;
    const colour = pen(f.color ?? "ink").ink;
    const nodes = icon(p.id, f.icon ?? f.name, r.x + r.w / 2, r.y + 36, 64, colour);
    if (nodes.length === 0) nodes.push(...ellipse(p.id, "blank", r.x + r.w / 2, r.y + 36, 56, 56, pen(f.color ?? "grey", "soft")));
    const lines = wrap(str(f.label, 120), SIZE.sub, 150);
    if (lines.length && lines[0] !== "") nodes.push(write(lines, r.x + r.w / 2, r.y + 78 + SIZE.sub * 0.6, { size: SIZE.sub, bold: true }));
    return nodes;
  },
};

/** Group frames: a dashed, soft outline with its label at the top left. */
export function drawGroup(p: PartNow, r: Rect): VNode[] {
  const st = pen(p.fields.color ?? "grey", "soft", { dash: "8 6", width: 1.6 });
  const nodes: VNode[] = rect(p.id, "frame", r, st, { roughness: 0.8 });
  const label = str(p.fields.label, 80);
  if (label) nodes.push(write([label], r.x + 12, r.y + 15, { size: SIZE.sub, anchor: "start", bold: true, colour: pen(p.fields.color ?? "grey").ink }));
  return nodes;
}

export const GROUP_LABEL = 30;


// Venn diagrams ------------------------------------------------------------------------------

function vennSets(f: Fields) {
  return list(f.sets)
    .slice(0, 3)
    .map((s, i) => {
      const o = typeof s === "string" ? { label: s } : s && typeof s === "object" ? (s as Fields) : {};
      return { label: str(o.label, 40), items: list(o.items).map((x) => itemText(x)).slice(0, 6), colour: o.color ?? SERIES[i % SERIES.length], keys: itemIds(s, i) };
    });
}

const VENN_R = 100;

const venn: Figure = {
  measure(f) {
    const n = Math.max(2, vennSets(f).length);
    return n === 3 ? { w: Math.round(VENN_R * 3.3), h: Math.round(VENN_R * 3 + 64 + (str(f.label) ? LABEL_SPACE : 0)) } : { w: Math.round(VENN_R * 3.4), h: Math.round(VENN_R * 2 + 40 + (str(f.label) ? LABEL_SPACE : 0)) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const sets = vennSets(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const cx = r.x + r.w / 2;
    const three = sets.length === 3;
    const centres: XY[] = three
      ? [[cx - VENN_R * 0.58, top + 30 + VENN_R], [cx + VENN_R * 0.58, top + 30 + VENN_R], [cx, top + 30 + VENN_R * 2]]
      : [[cx - VENN_R * 0.62, top + 30 + VENN_R], [cx + VENN_R * 0.62, top + 30 + VENN_R]];
    const shared = list(f.shared).map((x) => itemText(x)).slice(0, 4);
    sets.forEach((s, i) => {
      const [x, y] = centres[i];
      const st = pen(s.colour, "none", { width: 2 });
      if (isHl(ctx, p.id, s.keys)) nodes.push(...swash(p.id, `set${i}`, { x: x - VENN_R * 0.7, y: y - VENN_R * 0.7, w: VENN_R * 1.4, h: VENN_R * 1.4 }));
      nodes.push(h("g", { opacity: 0.55 }, ellipse(p.id, `wash${i}`, x, y, VENN_R * 2, VENN_R * 2, { ...pen(s.colour, "soft"), ink: "none" }, { roughness: 0.5 })));
      nodes.push(...ellipse(p.id, `ring${i}`, x, y, VENN_R * 2, VENN_R * 2, st, { roughness: 0.9 }));
    });
    sets.forEach((s, i) => {
      const [x, y] = centres[i];
      // The set's own items sit on the side away from the others.
      const away = three ? (i === 0 ? [-0.45, -0.3] : i === 1 ? [0.45, -0.3] : [0, 0.5]) : [i === 0 ? -0.5 : 0.5, 0];
      const lx = three ? x + away[0] * VENN_R * 0.9 : x + away[0] * VENN_R;
      const ly = y + away[1] * VENN_R;
      const labelY = three && i === 2 ? y + VENN_R + 14 : y - VENN_R - 14;
      nodes.push(write([s.label], x + (three ? 0 : away[0] * VENN_R * 0.6), labelY, { bold: true, colour: pen(s.colour).ink }));
      s.items.forEach((it, j) => nodes.push(write([it], lx, ly + (j - (s.items.length - 1) / 2) * 19, { size: SIZE.small })));
    });
    const mid: XY = three ? [cx, top + 30 + VENN_R * 1.38] : [cx, top + 30 + VENN_R];
    shared.forEach((it, j) => nodes.push(write([it], mid[0], mid[1] + (j - (shared.length - 1) / 2) * 19, { size: SIZE.small, bold: true })));
    return nodes;
  },
};


// Code ---------------------------------------------------------------------------------------

const CODE = { size: 14, lineH: 21, max: 72 };
const MONO = "'DejaVu Sans Mono', 'Liberation Mono', monospace";

function codeLines(f: Fields): string[] {
  return list(f.lines)
    .slice(0, 40)
    .map((l) => {
      const t = str(l, 400).replace(/\t/g, "    ");
      const cut = [...t].length > CODE.max ? `${[...t].slice(0, CODE.max - 1).join("")}…` : t;
      // Leading spaces are the code's indentation: kept as spaces that do not collapse.
      return cut.replace(/^ +/, (m) => "\u00a0".repeat(m.length));
    });
}

const code: Figure = {
  measure(f) {
    const lines = codeLines(f);
    const w = Math.max(160, ...lines.map((l) => [...l].length * CODE.size * 0.64 + 64), textWidth(str(f.label), SIZE.sub) + 30);
    return { w: Math.round(w), h: (str(f.label) ? 30 : 8) + Math.max(1, lines.length) * CODE.lineH + 12 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const lines = codeLines(f);
    const from = num(f.from) ?? 1;
    const nodes: VNode[] = [...rect(p.id, "sheet", r, pen(f.color ?? "grey", "soft"), { roughness: 0.6 })];
    let y = r.y + 8;
    if (str(f.label)) {
      nodes.push(write([str(f.label)], r.x + 12, r.y + 15, { size: SIZE.sub, anchor: "start", bold: true, colour: PENCIL }));
      nodes.push(...line(p.id, "tab", [r.x + 6, r.y + 28], [r.x + r.w - 6, r.y + 28], pen("grey", "none", { width: 1 }), { roughness: 0.4 }));
      y = r.y + 32;
    }
    lines.forEach((l, i) => {
      const cy = y + i * CODE.lineH + CODE.lineH / 2;
      if (isHl(ctx, p.id, [i])) nodes.push(...swash(p.id, `line${i}`, { x: r.x + 40, y: cy - CODE.lineH / 2 + 1, w: r.w - 50, h: CODE.lineH - 2 }));
      nodes.push(h("text", { x: r1(r.x + 32), y: r1(cy), "font-size": 12, "font-family": MONO, "text-anchor": "end", "dominant-baseline": "central", fill: "#8a8f99" }, String(from + i)));
      nodes.push(h("text", { x: r1(r.x + 42), y: r1(cy), "font-size": CODE.size, "font-family": MONO, "dominant-baseline": "central", fill: INK }, l));
    });
    return nodes;
  },
};

// Layers: a stack of bands, the top one first (a network model, the earth's crust) ----------------

const BAND_H = 40;

const layers: Figure = {
  measure(f) {
    const items = itemsOf(f).slice(0, 12);
    const w = Math.max(200, ...items.map((it) => textWidth(itemText(it), SIZE.label) + textWidth(subOf(it), SIZE.sub) + 50));
    return { w: Math.round(w), h: (str(f.label) ? LABEL_SPACE : 0) + Math.max(1, items.length) * BAND_H };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const items = itemsOf(f).slice(0, 12);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    items.forEach((it, i) => {
      const band = { x: r.x, y: top + i * BAND_H, w: r.w, h: BAND_H - 4 };
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `band${i}`, band));
      nodes.push(...rect(p.id, `band${i}`, band, pen(itemColour(it, i), "soft"), { roughness: 0.7 }));
      const sub = subOf(it);
      nodes.push(write([itemText(it)], r.x + 14, band.y + band.h / 2, { anchor: "start", bold: true }));
      if (sub) nodes.push(write([sub], r.x + r.w - 12, band.y + band.h / 2, { size: SIZE.sub, anchor: "end", colour: PENCIL }));
    });
    return nodes;
  },
};

function subOf(v: unknown): string {
  return v && typeof v === "object" && !Array.isArray(v) ? str((v as Fields).sub, 80) : "";
}

// Comparisons: two sides and their points, row by row ------------------------------------------

function compareRows(f: Fields): [string, string][] {
  return list(f.rows)
    .slice(0, 12)
    .map((row) => (Array.isArray(row) ? [str(row[0], 120), str(row[1], 120)] : [itemText(row), ""]));
}

const COL_W = 170;

const compare: Figure = {
  measure(f) {
    const rows = compareRows(f);
    const hs = rows.map(([a, b]) => Math.max(wrap(a, SIZE.sub, COL_W - 20).length, wrap(b, SIZE.sub, COL_W - 20).length));
    return { w: 2 * COL_W + 30, h: 44 + hs.reduce((a, n) => a + textHeight(n, SIZE.sub) + 12, 0) + 6 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const rows = compareRows(f);
    const nodes: VNode[] = [];
    const lx = r.x + COL_W / 2;
    const rx = r.x + r.w - COL_W / 2;
    const left = pen(f.leftColor ?? "blue", "soft");
    const right = pen(f.rightColor ?? "orange", "soft");
    nodes.push(...rect(p.id, "lhead", { x: r.x, y: r.y, w: COL_W, h: 34 }, left, { roughness: 0.6 }));
    nodes.push(...rect(p.id, "rhead", { x: r.x + r.w - COL_W, y: r.y, w: COL_W, h: 34 }, right, { roughness: 0.6 }));
    nodes.push(write([str(f.left, 40)], lx, r.y + 17, { bold: true }), write([str(f.right, 40)], rx, r.y + 17, { bold: true }));
    nodes.push(write(["vs"], r.x + r.w / 2, r.y + 17, { size: SIZE.small, colour: PENCIL, italic: true }));
    let y = r.y + 44;
    rows.forEach(([a, b], i) => {
      const la = wrap(a, SIZE.sub, COL_W - 20);
      const lb = wrap(b, SIZE.sub, COL_W - 20);
      const hh = textHeight(Math.max(la.length, lb.length), SIZE.sub);
      if (isHl(ctx, p.id, [i, a])) nodes.push(...swash(p.id, `crow${i}`, { x: r.x + 4, y: y - 2, w: r.w - 8, h: hh + 4 }));
      nodes.push(write(la, lx, y + SIZE.sub * 0.6, { size: SIZE.sub }), write(lb, rx, y + SIZE.sub * 0.6, { size: SIZE.sub }));
      y += hh + 12;
    });
    nodes.push(...line(p.id, "divide", [r.x + r.w / 2, r.y + 40], [r.x + r.w / 2, r.y + r.h - 4], pen("grey", "none", { width: 1.2, dash: "4 6" }), { roughness: 0.4 }));
    return nodes;
  },
};

// Number lines -----------------------------------------------------------------------------------

function numberMarks(f: Fields) {
  return list(f.marks)
    .slice(0, 16)
    .map((m, i) => {
      const o: Fields = m && typeof m === "object" && !Array.isArray(m) ? (m as Fields) : { at: m };
      const at = num(o.at);
      return at === null ? null : { at, label: str(o.label, 40), colour: o.color ?? SERIES[i % SERIES.length], keys: itemIds(m, i) };
    })
    .filter((m): m is NonNullable<typeof m> => m !== null);
}

const numberline: Figure = {
  measure(f) {
    return { w: Math.max(320, textWidth(str(f.label), SIZE.sub) + 20), h: (str(f.label) ? LABEL_SPACE : 0) + 96 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const lo = num(f.from) ?? 0;
    const hi0 = num(f.to) ?? 10;
    const hi = hi0 > lo ? hi0 : lo + 1;
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const y = r.y + (str(f.label) ? LABEL_SPACE : 0) + 46;
    const x0 = r.x + 16;
    const x1 = r.x + r.w - 16;
    const xOf = (v: number) => x0 + ((v - lo) / (hi - lo)) * (x1 - x0);
    const axis = pen("ink", "none", { width: 2 });
    nodes.push(...line(p.id, "axis", [x0 - 8, y], [x1 + 8, y], axis), ...head(p.id, "right", [x1 + 12, y], [x0, y], axis, 9), ...head(p.id, "left", [x0 - 12, y], [x1, y], axis, 9));
    // Whole ticks when there are few enough of them, else ten even steps.
    const step = num(f.step) ?? (hi - lo <= 20 && Number.isInteger(lo) && Number.isInteger(hi) ? 1 : (hi - lo) / 10);
    const count = Math.min(40, Math.round((hi - lo) / step));
    for (let i = 0; i <= count; i++) {
      const v = lo + i * step;
      const x = xOf(v);
      nodes.push(...line(p.id, `tick${i}`, [x, y - 6], [x, y + 6], pen("ink", "none", { width: 1.4 }), { roughness: 0.3 }));
      if (count <= 20 || i % 2 === 0) nodes.push(write([fmt(v)], x, y + 20, { size: SIZE.small, colour: PENCIL }));
    }
    for (const [i, m] of numberMarks(f).entries()) {
      const x = xOf(Math.max(lo, Math.min(hi, m.at)));
      if (isHl(ctx, p.id, m.keys)) nodes.push(...swash(p.id, `mark${i}`, { x: x - 12, y: y - 40, w: 24, h: 50 }));
      nodes.push(...ellipse(p.id, `mark${i}`, x, y, 14, 14, pen(m.colour, "solid"), { roughness: 0.3 }));
      if (m.label) nodes.push(write([m.label], x, y - 24, { size: SIZE.sub, bold: true, colour: pen(m.colour).ink }));
    }
    return nodes;
  },
};

// Processes: stages in a row, each an arrow-shaped tag; funnels ------------------------------------

function processGeometry(f: Fields) {
  const items = itemsOf(f).slice(0, 8);
  const labels = items.map((it) => wrap(itemText(it), SIZE.sub, 110));
  const w = Math.max(90, ...labels.map((l) => widest(l, SIZE.sub) + 40));
  const hh = Math.max(52, ...labels.map((l) => textHeight(l.length, SIZE.sub) + 20));
  return { items, labels, w, hh };
}

const process: Figure = {
  measure(f) {
    const g = processGeometry(f);
    return { w: Math.round(Math.max(1, g.items.length) * (g.w - 6) + 20), h: Math.round((str(f.label) ? LABEL_SPACE : 0) + g.hh) };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const g = processGeometry(f);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const tip = 16;
    g.items.forEach((it, i) => {
      const x = r.x + i * (g.w - 6);
      const pts: XY[] = [[x, top], [x + g.w - tip, top], [x + g.w, top + g.hh / 2], [x + g.w - tip, top + g.hh], [x, top + g.hh], [x + (i === 0 ? 0 : tip), top + g.hh / 2]];
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `stage${i}`, { x, y: top, w: g.w, h: g.hh }));
      nodes.push(...poly(p.id, `stage${i}`, pts, pen(itemColour(it, i), "soft"), { roughness: 0.7 }));
      const l = g.labels[i];
      nodes.push(write(l, x + g.w / 2 + (i === 0 ? -4 : 4), top + g.hh / 2 - ((l.length - 1) * SIZE.sub * LINE_GAP) / 2, { size: SIZE.sub, bold: true }));
    });
    return nodes;
  },
};

const funnel: Figure = {
  measure(f) {
    const items = itemsOf(f).slice(0, 8);
    const w = Math.max(260, ...items.map((it) => textWidth(itemText(it), SIZE.sub) + textWidth(subOf(it), SIZE.small) + 60));
    return { w: Math.round(w), h: (str(f.label) ? LABEL_SPACE : 0) + Math.max(1, items.length) * 42 };
  },
  draw(p, r, ctx) {
    const f = p.fields;
    const items = itemsOf(f).slice(0, 8);
    const nodes: VNode[] = labelAbove(str(f.label), r);
    const top = r.y + (str(f.label) ? LABEL_SPACE : 0);
    const n = Math.max(items.length, 1);
    const cx = r.x + r.w / 2;
    // Each band narrows towards the spout, which stays wide enough for its words.
    const half = (k: number) => r.w / 2 - (k / n) * (r.w / 2 - 70);
    items.forEach((it, i) => {
      const y0 = top + i * 42;
      const pts: XY[] = [[cx - half(i), y0], [cx + half(i), y0], [cx + half(i + 1), y0 + 38], [cx - half(i + 1), y0 + 38]];
      if (isHl(ctx, p.id, itemIds(it, i))) nodes.push(...swash(p.id, `fun${i}`, { x: cx - half(i), y: y0, w: 2 * half(i), h: 38 }));
      nodes.push(...poly(p.id, `fun${i}`, pts, pen(itemColour(it, i), "soft"), { roughness: 0.7 }));
      const sub = subOf(it);
      nodes.push(write([sub ? `${itemText(it)}  ·  ${sub}` : itemText(it)], cx, y0 + 19, { size: SIZE.sub, bold: !sub }));
    });
    return nodes;
  },
};

// Gauges: one value on a dial ---------------------------------------------------------------------

const gauge: Figure = {
  measure(f) {
    return { w: Math.max(200, Math.round(textWidth(str(f.label), SIZE.sub) + 20)), h: 150 };
  },
  draw(p, r) {
    const f = p.fields;
    const max = num(f.max) ?? 100;
    const min = num(f.min) ?? 0;
    const value = num(f.value) ?? min;
    const share = max > min ? Math.max(0, Math.min(1, (value - min) / (max - min))) : 0;
    const cx = r.x + r.w / 2;
    const cy = r.y + 110;
    const rad = 84;
    const colour = f.color ?? (share > 0.8 ? "red" : share > 0.5 ? "orange" : "green");
    const nodes: VNode[] = [];
    const track = pen("grey", "none", { width: 10 });
    nodes.push(...paths(gen.arc(cx, cy, rad * 2, rad * 2, Math.PI, 2 * Math.PI, false, opts(p.id, "track", track, { roughness: 0.5 })), track));
    if (share > 0) {
      const fill = pen(colour, "none", { width: 10 });
      nodes.push(...paths(gen.arc(cx, cy, rad * 2, rad * 2, Math.PI, Math.PI + share * Math.PI, false, opts(p.id, "value", fill, { roughness: 0.5 })), fill));
    }
    const a = Math.PI + share * Math.PI;
    const needle = pen("ink", "none", { width: 2.4 });
    nodes.push(...line(p.id, "needle", [cx, cy], [cx + (rad - 18) * Math.cos(a), cy + (rad - 18) * Math.sin(a)], needle, { roughness: 0.3 }));
    nodes.push(...ellipse(p.id, "hub", cx, cy, 12, 12, pen("ink", "solid"), { roughness: 0.2 }));
    nodes.push(write([`${fmt(value)}${str(f.unit, 12)}`], cx, cy - 34, { size: SIZE.label + 2, bold: true, colour: pen(colour).ink }));
    nodes.push(write([fmt(min)], cx - rad, cy + 16, { size: SIZE.small, colour: PENCIL }), write([fmt(max)], cx + rad, cy + 16, { size: SIZE.small, colour: PENCIL }));
    if (str(f.label)) nodes.push(write([str(f.label)], cx, cy + 30, { size: SIZE.sub, bold: true }));
    return nodes;
  },
};

export const FIGURES: Record<Exclude<PartType, "link" | "group">, Figure> = {
  box,
  record,
  cells,
  note,
  tree,
  timeline,
  chart,
  matrix,
  venn,
  table,
  stack,
  queue,
  cycle,
  pyramid,
  list: listFig,
  text,
  picture,
  code,
  layers,
  compare,
  numberline,
  process,
  funnel,
  gauge,
};

export function figureOf(t: PartType): Figure | null {
  return t === "link" || t === "group" ? null : FIGURES[t];
}

/** A message's label, sized for layout. */
export function linkLabelSize(label: string): Size {
  if (label === "") return { w: 0, h: 0 };
  const lines = wrap(label, SIZE.sub, 220);
  return { w: Math.round(widest(lines, SIZE.sub) + 12), h: Math.round(textHeight(lines.length, SIZE.sub) + 4) };
}

export function writeLinkLabel(label: string, cx: number, cy: number, colour = INK): VNode[] {
  if (label === "") return [];
  const lines = wrap(label, SIZE.sub, 220);
  const w = widest(lines, SIZE.sub) + 10;
  const hh = textHeight(lines.length, SIZE.sub) + 2;
  // A paper patch under the words, so the stroke under them does not cross them.
  return [
    h("rect", { x: r1(cx - w / 2), y: r1(cy - hh / 2), width: r1(w), height: r1(hh), rx: 4, fill: PAPER, opacity: 0.92 }),
    writeCentred(label, cx, cy, 220, { size: SIZE.sub, colour }) as VNode,
  ];
}
