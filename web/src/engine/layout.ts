// Where every part of a diagram goes. Graphs are laid out by dagre (ranks along the scene's
// direction, groups as clusters); sequences put their boxes side by side with a lifeline
// each and their links as messages, one row each, top to bottom in the order given. The
// layout takes every part the diagram has so far, so parts keep their places from step to
// step and only appear, change or go.
import dagre from "@dagrejs/dagre";
import { figureOf, GROUP_LABEL, linkLabelSize, type Size } from "./figures";
import type { Rect, XY } from "./ink";
import { str, type Diagram, type Dir, type PartDef } from "./model";

export interface LinkPath {
  pts: XY[];
  /** Where its label goes. */
  label: XY | null;
  /** A message in a sequence: drawn straight, in its row. */
  row?: boolean;
}

export interface Placement {
  rects: Map<string, Rect>;
  links: Map<string, LinkPath>;
  lifelines: { id: string; x: number; y0: number; y1: number }[];
  w: number;
  h: number;
}

const RANKDIR: Record<Dir, "TB" | "LR" | "BT" | "RL"> = { down: "TB", right: "LR", up: "BT", left: "RL" };

export function sizeOf(d: Diagram, p: PartDef): Size {
  const fig = figureOf(p.t);
  if (!fig) return { w: 0, h: 0 };
  let w = 0;
  let hh = 0;
  for (const f of d.versions(p.id)) {
    const s = fig.measure(f);
    w = Math.max(w, s.w);
    hh = Math.max(hh, s.h);
  }
  return { w, h: hh };
}

/** The point where the line from the centre of `r` towards `to` leaves it. */
export function clip(r: Rect, to: XY, gap = 3): XY {
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const dx = to[0] - cx;
  const dy = to[1] - cy;
  if (dx === 0 && dy === 0) return [cx, cy];
  const tx = dx === 0 ? Infinity : (r.w / 2 + gap) / Math.abs(dx);
  const ty = dy === 0 ? Infinity : (r.h / 2 + gap) / Math.abs(dy);
  const t = Math.min(tx, ty, 1);
  return [cx + dx * t, cy + dy * t];
}

function centre(r: Rect): XY {
  return [r.x + r.w / 2, r.y + r.h / 2];
}

function groupOf(p: PartDef, d: Diagram): string | null {
  const g = typeof p.fields.in === "string" ? d.parts.get(p.fields.in) : undefined;
  return g && g.t === "group" && g.id !== p.id ? g.id : null;
}

function endsOf(p: PartDef): [string, string] {
  return [str(p.fields.from, 120), str(p.fields.to, 120)];
}

/** The parts that belong together: joined by links, notes or a shared outer group. */
function components(d: Diagram, parts: PartDef[]): PartDef[][] {
  const ids = new Set(parts.map((p) => p.id));
  const up = new Map<string, string>(parts.map((p) => [p.id, p.id]));
  const find = (x: string): string => {
    let r = x;
    while (up.get(r) !== r) r = up.get(r) as string;
    up.set(x, r);
    return r;
  };
  const join = (a: string, b: string) => {
    if (ids.has(a) && ids.has(b)) up.set(find(a), find(b));
  };
  for (const p of parts) {
    if (p.t === "link") {
      const [from, to] = endsOf(p);
      join(p.id, from);
      join(p.id, to);
    }
    if (p.t === "note") join(p.id, str(p.fields.on, 120));
    const g = groupOf(p, d);
    if (g) join(p.id, g);
  }
  const out = new Map<string, PartDef[]>();
  for (const p of parts) {
    const root = find(p.id);
    if (!out.has(root)) out.set(root, []);
    (out.get(root) as PartDef[]).push(p);
  }
  return [...out.values()];
}

const PACK_GAP = 56;

/**
 * Lays out a set of parts as a graph, with its top left at (0, 0). Parts that are not joined
 * to each other are laid out apart and set in rows, so a diagram of separate figures does not
 * become one long line.
 */
function graphLayout(d: Diagram, parts: PartDef[], dir: Dir): Placement {
  const groups = components(d, parts).filter((c) => c.some((p) => p.t !== "link"));
  if (groups.length <= 1) return dagreLayout(d, parts, dir);
  const laid = groups.map((c) => dagreLayout(d, c, dir));
  const area = laid.reduce((a, l) => a + l.w * l.h, 0);
  const width = Math.max(...laid.map((l) => l.w), Math.sqrt(area) * 1.7);
  const out: Placement = { rects: new Map(), links: new Map(), lifelines: [], w: 0, h: 0 };
  let x = 0;
  let y = 0;
  let rowH = 0;
  for (const l of laid) {
    if (x > 0 && x + l.w > width) {
      x = 0;
      y += rowH + PACK_GAP;
      rowH = 0;
    }
    for (const [k, r] of l.rects) out.rects.set(k, { ...r, x: r.x + x, y: r.y + y });
    for (const [k, p] of l.links) out.links.set(k, { ...p, pts: p.pts.map(([a, b]) => [a + x, b + y]), label: p.label ? [p.label[0] + x, p.label[1] + y] : null });
    x += l.w + PACK_GAP;
    rowH = Math.max(rowH, l.h);
  }
  measureBounds(out);
  return out;
}

function dagreLayout(d: Diagram, parts: PartDef[], dir: Dir): Placement {
  const g = new dagre.graphlib.Graph({ compound: true, multigraph: true });
  g.setGraph({ rankdir: RANKDIR[dir], nodesep: 46, ranksep: 78, edgesep: 24, marginx: 8, marginy: 8 });
  g.setDefaultEdgeLabel(() => ({}));
  const ids = new Set(parts.map((p) => p.id));
  const groups = parts.filter((p) => p.t === "group");
  for (const gr of groups) g.setNode(gr.id, { width: 10, height: 10, paddingTop: GROUP_LABEL + 8, paddingX: 14, paddingY: 14 });
  const nodes = parts.filter((p) => p.t !== "group" && p.t !== "link");
  for (const p of nodes) {
    const s = sizeOf(d, p);
    g.setNode(p.id, { width: s.w, height: s.h });
  }
  for (const p of [...groups, ...nodes]) {
    // A chain of "in" that loops would hang the layout: only an outer group that does not
    // already sit inside this part is taken.
    const parent = groupOf(p, d);
    if (!parent || !ids.has(parent)) continue;
    let up: string | null = parent;
    let loops = false;
    for (let n = 0; up && n < 40; n++) {
      if (up === p.id) loops = true;
      const next = d.parts.get(up);
      up = next ? groupOf(next, d) : null;
    }
    if (!loops) g.setParent(p.id, parent);
  }
  const isNode = (id: string) => ids.has(id) && d.parts.get(id)?.t !== "group" && d.parts.get(id)?.t !== "link";
  const links = parts.filter((p) => p.t === "link");
  for (const l of links) {
    const [from, to] = endsOf(l);
    if (!isNode(from) || !isNode(to)) continue;
    const s = linkLabelSize(str(l.fields.label, 200));
    g.setEdge(from, to, { width: s.w, height: s.h, labelpos: "c", minlen: 1 }, l.id);
  }
  for (const n of nodes) {
    const on = str(n.fields.on, 120);
    if (n.t === "note" && isNode(on)) g.setEdge(n.id, on, { minlen: 1, weight: 2 }, `note:${n.id}`);
  }
  if (g.nodeCount() > 0) dagre.layout(g);
  const rects = new Map<string, Rect>();
  for (const id of g.nodes()) {
    const n = g.node(id);
    if (!n || n.x === undefined || n.y === undefined) continue;
    rects.set(id, { x: n.x - n.width / 2, y: n.y - n.height / 2, w: n.width, h: n.height });
  }
  const out: Placement = { rects, links: new Map(), lifelines: [], w: 0, h: 0 };
  for (const e of g.edges()) {
    const lab = g.edge(e);
    if (!e.name || !lab?.points) continue;
    const pts = lab.points.map((q: { x: number; y: number }) => [q.x, q.y] as XY);
    if (e.name.startsWith("note:")) {
      const a = rects.get(e.v);
      const b = rects.get(e.w);
      if (a && b) out.links.set(e.name, { pts: [clip(a, centre(b)), clip(b, centre(a))], label: null });
      continue;
    }
    out.links.set(e.name, { pts, label: lab.x !== undefined && lab.y !== undefined ? [lab.x, lab.y] : null });
  }
  // Links that end at a group are drawn straight between the two outlines.
  for (const l of links) {
    if (out.links.has(l.id)) continue;
    const [from, to] = endsOf(l);
    const a = rects.get(from);
    const b = rects.get(to);
    if (!a || !b || from === to) continue;
    const p0 = clip(a, centre(b));
    const p1 = clip(b, centre(a));
    out.links.set(l.id, { pts: [p0, p1], label: [(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2] });
  }
  measureBounds(out);
  return out;
}

function measureBounds(p: Placement): void {
  let maxX = 0;
  let maxY = 0;
  for (const r of p.rects.values()) {
    maxX = Math.max(maxX, r.x + r.w);
    maxY = Math.max(maxY, r.y + r.h);
  }
  for (const l of p.links.values())
    for (const [x, y] of l.pts) {
      maxX = Math.max(maxX, x);
      maxY = Math.max(maxY, y);
    }
  p.w = Math.ceil(maxX + 8);
  p.h = Math.ceil(maxY + 8);
}

const LANE_GAP = 60;
const ROW_PAD = 30;

/** Lays out a sequence: boxes across, messages down. */
function sequenceLayout(d: Diagram, parts: PartDef[]): Placement {
  const actors = parts.filter((p) => p.t === "box" || p.t === "picture");
  const actorIds = new Set(actors.map((a) => a.id));
  const sizes = actors.map((a) => sizeOf(d, a));
  const headH = Math.max(0, ...sizes.map((s) => s.h));
  const index = new Map(actors.map((a, i) => [a.id, i]));
  // Rows: messages between boxes, and notes pinned to a box, in the order given.
  const rows = parts.filter((p) => {
    if (p.t === "link") {
      const [from, to] = endsOf(p);
      return actorIds.has(from) && actorIds.has(to);
    }
    return p.t === "note" && actorIds.has(str(p.fields.on, 120));
  });
  // Each gap between neighbouring lanes is wide enough for the labels that cross it.
  const gaps = actors.slice(1).map((_, i) => LANE_GAP + (sizes[i].w + sizes[i + 1].w) / 2);
  for (const r of rows) {
    if (r.t !== "link") continue;
    const [from, to] = endsOf(r);
    let i = index.get(from) ?? 0;
    let j = index.get(to) ?? 0;
    if (i > j) [i, j] = [j, i];
    const need = linkLabelSize(str(r.fields.label, 200)).w + 40;
    if (i === j) {
      if (i < gaps.length) gaps[i] = Math.max(gaps[i], need + 30);
      continue;
    }
    const have = gaps.slice(i, j).reduce((a, b) => a + b, 0);
    if (have < need) gaps[j - 1] += need - have;
  }
  const xs: number[] = [];
  let x = (sizes[0]?.w ?? 0) / 2 + 8;
  actors.forEach((_, i) => {
    xs.push(x);
    x += gaps[i] ?? 0;
  });
  const rects = new Map<string, Rect>();
  actors.forEach((a, i) => rects.set(a.id, { x: xs[i] - sizes[i].w / 2, y: 8 + (headH - sizes[i].h) / 2, w: sizes[i].w, h: sizes[i].h }));
  const links = new Map<string, LinkPath>();
  let y = 8 + headH + ROW_PAD;
  for (const r of rows) {
    if (r.t === "note") {
      const s = sizeOf(d, r);
      const cx = xs[index.get(str(r.fields.on, 120)) ?? 0];
      rects.set(r.id, { x: cx + 10, y, w: s.w, h: s.h });
      y += s.h + ROW_PAD * 0.6;
      continue;
    }
    const [from, to] = endsOf(r);
    const lab = linkLabelSize(str(r.fields.label, 200));
    const x0 = xs[index.get(from) ?? 0];
    const x1 = xs[index.get(to) ?? 0];
    const rowY = y + lab.h + 6;
    if (from === to) {
      links.set(r.id, { pts: [[x0, rowY - 10], [x0 + 46, rowY - 10], [x0 + 46, rowY + 12], [x0 + 4, rowY + 12]], label: [x0 + 52 + lab.w / 2, rowY - 10 - lab.h / 2 - 2], row: true });
      y = rowY + 12 + ROW_PAD;
    } else {
      const dir = Math.sign(x1 - x0);
      links.set(r.id, { pts: [[x0 + dir * 4, rowY], [x1 - dir * 6, rowY]], label: [(x0 + x1) / 2, rowY - lab.h / 2 - 4], row: true });
      y = rowY + ROW_PAD;
    }
  }
  const bottom = y + 6;
  const lifelines = actors.map((a, i) => ({ id: a.id, x: xs[i], y0: (rects.get(a.id)?.y ?? 0) + (rects.get(a.id)?.h ?? 0), y1: bottom }));
  const out: Placement = { rects, links, lifelines, w: 0, h: 0 };
  // Groups of boxes: a frame behind their lanes.
  for (const gr of parts.filter((p) => p.t === "group")) {
    const members = actors.filter((a) => groupOf(a, d) === gr.id).map((a) => rects.get(a.id) as Rect);
    if (members.length === 0) continue;
    const left = Math.min(...members.map((m) => m.x)) - 14;
    const right = Math.max(...members.map((m) => m.x + m.w)) + 14;
    rects.set(gr.id, { x: left, y: 0, w: right - left, h: bottom + 4 });
    for (const m of members) m.y += GROUP_LABEL - 4;
  }
  if ([...rects.keys()].some((k) => d.parts.get(k)?.t === "group")) {
    // The frames' labels took room above the boxes: everything below moves down with them.
    for (const [k, r] of rects) if (d.parts.get(k)?.t !== "group" && !actorIds.has(k)) r.y += GROUP_LABEL - 4;
    for (const l of links.values()) l.pts = l.pts.map(([a, b]) => [a, b + GROUP_LABEL - 4]);
    for (const l of links.values()) if (l.label) l.label = [l.label[0], l.label[1] + GROUP_LABEL - 4];
    for (const ll of lifelines) {
      ll.y0 += GROUP_LABEL - 4;
      ll.y1 += GROUP_LABEL - 4;
    }
    for (const [k, r] of rects) if (d.parts.get(k)?.t === "group") r.h += GROUP_LABEL - 4;
  }
  measureBounds(out);
  for (const ll of lifelines) out.h = Math.max(out.h, Math.ceil(ll.y1 + 8));
  // Everything that is not part of the sequence is laid out as a graph on its right.
  const inRows = new Set(rows.map((r) => r.id));
  const rest = parts.filter((p) => !actorIds.has(p.id) && !inRows.has(p.id) && !(p.t === "group" && rects.has(p.id)));
  if (rest.some((p) => p.t !== "link" && p.t !== "group")) {
    const side = graphLayout(d, rest, "down");
    const dx = out.w + 50;
    for (const [k, r] of side.rects) rects.set(k, { ...r, x: r.x + dx, y: r.y + 8 });
    for (const [k, l] of side.links) links.set(k, { ...l, pts: l.pts.map(([a, b]) => [a + dx, b + 8]), label: l.label ? [l.label[0] + dx, l.label[1] + 8] : null });
    out.w = Math.max(out.w, Math.ceil(dx + side.w));
    out.h = Math.max(out.h, Math.ceil(side.h + 16));
  }
  // Links from a lane to a side part: straight, between the outlines.
  for (const l of parts.filter((p) => p.t === "link" && !links.has(p.id))) {
    const [from, to] = endsOf(l);
    const a = rects.get(from);
    const b = rects.get(to);
    if (!a || !b || from === to) continue;
    const p0 = clip(a, centre(b));
    const p1 = clip(b, centre(a));
    links.set(l.id, { pts: [p0, p1], label: [(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2] });
  }
  return out;
}

export function layout(d: Diagram): Placement {
  const parts = [...d.parts.values()];
  const head = d.head ?? { title: "", layout: "graph", dir: "right" };
  return head.layout === "sequence" ? sequenceLayout(d, parts) : graphLayout(d, parts, head.dir);
}
