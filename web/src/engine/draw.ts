// Draws a diagram as it stands after one step: a sheet of the card's paper with the title,
// the laid-out parts, and the step's caption under them. The tree's layers hold keyed
// children, so a page that shows the next step keeps the nodes of what did not change.
import { hashText, toMarkup } from "../card/render/vnode";
import { drawGroup, figureOf, swash, writeLinkLabel } from "./figures";
import { curve, h, head, HIGHLIGHT, INK, line, paths, gen, opts, pen, PAPER, PENCIL, r1, SIZE, textHeight, textWidth, wrap, write, type VElement, type VNode, type XY } from "./ink";
import type { Placement } from "./layout";
import { str, type Diagram, type PartNow, type StepView } from "./model";

/** Room around the sheet for its shadow. */
const EDGE = 16;
export const SHEET_PAD = 30 + EDGE;
const TITLE_H = 48;
const MIN_W = 420;

export interface Sheet {
  tree: VElement;
  w: number;
  h: number;
}

function captionLines(d: Diagram, width: number, k: number): { head: string; body: string[] } {
  const s = d.steps[k];
  if (!s) return { head: "", body: [] };
  return { head: `${k + 1}. ${s.title}`, body: s.caption === "" ? [] : wrap(s.caption, SIZE.caption, width) };
}

function captionHeight(d: Diagram, width: number): number {
  let most = 0;
  for (let k = 0; k < d.steps.length; k++) {
    const c = captionLines(d, width, k);
    const head = wrap(c.head, SIZE.label + 1, width).length;
    most = Math.max(most, textHeight(head, SIZE.label + 1) + (c.body.length ? 8 + textHeight(c.body.length, SIZE.caption) : 0));
  }
  return most === 0 ? 0 : most + 26;
}

function keyed(id: string, node: VElement): VElement {
  node.key = `${id}|${hashText(toMarkup(node)).toString(36)}`;
  return node;
}

function linkEnds(p: PartNow): [string, string] {
  return [str(p.fields.from, 120), str(p.fields.to, 120)];
}

function drawLink(p: PartNow, pts: XY[], row: boolean, sent: boolean, hl: boolean): VNode[] {
  if (pts.length < 2) return [];
  const f = p.fields;
  const st = pen(sent ? "blue" : f.color ?? "ink", "none", { width: sent ? 2.6 : 1.8, dash: f.dashed === true ? "8 7" : undefined });
  const nodes: VNode[] = [];
  if (hl) nodes.push(h("polyline", { points: pts.map(([x, y]) => `${r1(x)},${r1(y)}`).join(" "), fill: "none", stroke: HIGHLIGHT, "stroke-width": 12, "stroke-linecap": "round", "stroke-linejoin": "round", opacity: 0.8 }));
  if (row || pts.length === 2) {
    for (let i = 0; i + 1 < pts.length; i++) nodes.push(...line(p.id, `seg${i}`, pts[i], pts[i + 1], st, { roughness: 0.7 }));
  } else nodes.push(...curve(p.id, "path", pts, st, { roughness: 0.7 }));
  const tip = pts[pts.length - 1];
  nodes.push(...head(p.id, "head", tip, pts[pts.length - 2], st));
  if (f.both === true) nodes.push(...head(p.id, "tail", pts[0], pts[1], st));
  return nodes;
}

/** A dot that travels along a link; the page moves it, a still picture shows it arrived. */
function sendDot(id: string, pts: XY[], order: number): VElement {
  const tip = pts[pts.length - 1];
  return h(
    "g",
    { class: "send", "data-track": pts.map(([x, y]) => `${r1(x)},${r1(y)}`).join(" "), "data-order": order, transform: `translate(${r1(tip[0])} ${r1(tip[1])})` },
    paths(gen.ellipse(0, 0, 14, 14, { ...opts(id, `dot${order}`, pen("blue", "solid"), { roughness: 0.4 }) }), pen("blue", "solid")),
  );
}

export function drawSheet(d: Diagram, place: Placement, k: number): Sheet {
  const v: StepView = d.view(k);
  const title = d.title;
  const innerW = Math.max(place.w, MIN_W - 2 * SHEET_PAD, textWidth(title, SIZE.title) + 10);
  const w = Math.ceil(innerW + 2 * SHEET_PAD);
  const capW = innerW;
  const capH = captionHeight(d, capW);
  const top = SHEET_PAD + (title ? TITLE_H : 0);
  const hh = Math.ceil(top + place.h + capH + SHEET_PAD * 0.8);
  const ox = SHEET_PAD + (innerW - place.w) / 2;
  const oy = top;
  const visible = new Map(v.parts.map((p) => [p.id, p]));
  const faded = (ids: string[]) => v.focus.size > 0 && !ids.some((i) => v.focus.has(i));

  // The paper is a plain rounded sheet, like the card's; its shadow is drawn in the picture
  // itself, so the page needs no filter over the whole layer.
  const paper: VElement[] = [
    keyed(
      "sheet",
      h(
        "g",
        {},
        h("defs", {}, h("filter", { id: "bl-shadow", x: "-10%", y: "-10%", width: "120%", height: "125%" }, h("feDropShadow", { dx: 0, dy: 5, stdDeviation: 7, "flood-color": "#000000", "flood-opacity": 0.28 }))),
        h("rect", { x: EDGE, y: EDGE, width: w - 2 * EDGE, height: hh - 2 * EDGE, rx: 16, fill: PAPER, stroke: "#e4ddcc", "stroke-width": 1, filter: "url(#bl-shadow)" }),
      ),
    ),
  ];
  if (title) paper.push(keyed("title", h("g", {}, write([title], w / 2, EDGE + 36, { size: SIZE.title, bold: true }))));
  const marks: VElement[] = [];
  const links: VElement[] = [];
  const parts: VElement[] = [];
  const sends: VElement[] = [];

  const at = (id: string) => {
    const r = place.rects.get(id);
    return r ? { x: r.x + ox, y: r.y + oy, w: r.w, h: r.h } : null;
  };
  const move = (pts: XY[]): XY[] => pts.map(([x, y]) => [x + ox, y + oy]);

  for (const p of v.parts) {
    if (p.t !== "group") continue;
    const r = at(p.id);
    if (!r) continue;
    // A frame stays clear while anything inside it is in focus.
    const members = v.parts.filter((m) => m.fields.in === p.id).map((m) => m.id);
    const attrs = { class: v.fresh.has(p.id) ? "part fresh" : "part", opacity: faded([p.id, ...members]) ? 0.3 : undefined };
    marks.push(keyed(p.id, h("g", attrs, v.hl.has(p.id) ? swash(p.id, "whole", r) : [], drawGroup(p, r))));
  }
  for (const ll of place.lifelines) {
    if (!visible.has(ll.id)) continue;
    const st = pen("pencil", "none", { width: 1.3, dash: "6 8" });
    marks.push(keyed(`life:${ll.id}`, h("g", { opacity: faded([ll.id]) ? 0.3 : undefined }, line(ll.id, "life", [ll.x + ox, ll.y0 + oy + 2], [ll.x + ox, ll.y1 + oy], st, { roughness: 0.4 }))));
  }
  let order = 0;
  for (const p of v.parts) {
    if (p.t === "link") {
      const [from, to] = linkEnds(p);
      const path = place.links.get(p.id);
      if (!path || !visible.has(from) || !visible.has(to)) continue;
      const pts = move(path.pts);
      const sent = v.sends.includes(p.id);
      const label = str(p.fields.label, 200);
      const nodes = drawLink(p, pts, path.row === true, sent, v.hl.has(p.id));
      if (path.label) nodes.push(...writeLinkLabel(label, path.label[0] + ox, path.label[1] + oy, sent ? pen("blue").ink : INK));
      const attrs = { class: v.fresh.has(p.id) || sent ? "part fresh" : "part", opacity: faded([p.id, from, to]) && !v.focus.has(p.id) ? 0.25 : undefined };
      links.push(keyed(p.id, h("g", attrs, nodes)));
      continue;
    }
    if (p.t === "group") continue;
    const fig = figureOf(p.t);
    const r = at(p.id);
    if (!fig || !r) continue;
    const nodes: VNode[] = [];
    if (v.hl.has(p.id)) nodes.push(...swash(p.id, "whole", r));
    nodes.push(...fig.draw(p, r, { hlItems: v.hlItems }));
    const attrs = { class: v.fresh.has(p.id) ? "part fresh" : "part", opacity: faded([p.id]) ? 0.25 : undefined };
    parts.push(keyed(p.id, h("g", attrs, nodes)));
  }
  // Notes pinned to a part in a graph: a dashed thread to it.
  for (const p of v.parts) {
    const thread = place.links.get(`note:${p.id}`);
    if (!thread || !visible.has(str(p.fields.on, 120))) continue;
    links.push(keyed(`note:${p.id}`, h("g", { class: "part" }, line(p.id, "thread", ...(move(thread.pts) as [XY, XY]), pen("pencil", "none", { width: 1.2, dash: "3 5" }), { roughness: 0.4 }))));
  }
  for (const id of v.sends) {
    const p = visible.get(id);
    const path = place.links.get(id);
    if (!p || !path) continue;
    const [from, to] = linkEnds(p);
    if (!visible.has(from) || !visible.has(to)) continue;
    sends.push({ ...sendDot(id, move(path.pts), order), key: `send:${id}:${k}:${order}` });
    order++;
  }
  const caption: VElement[] = [];
  if (k >= 0 && d.steps[k]) {
    const c = captionLines(d, capW, k);
    const y0 = hh - SHEET_PAD * 0.8 - capH + 14;
    const headLines = wrap(c.head, SIZE.label + 1, capW);
    const nodes: VNode[] = [
      ...line("caption", "rule", [SHEET_PAD, y0], [w - SHEET_PAD, y0], pen("grey", "none", { width: 1 }), { roughness: 0.4 }),
      write(headLines, SHEET_PAD, y0 + 14 + SIZE.label * 0.6, { size: SIZE.label + 1, anchor: "start", bold: true, colour: pen("blue").ink }),
    ];
    if (c.body.length) nodes.push(write(c.body, SHEET_PAD, y0 + 14 + textHeight(headLines.length, SIZE.label + 1) + 8 + SIZE.caption * 0.6, { size: SIZE.caption, anchor: "start", colour: PENCIL }));
    caption.push(keyed(`caption:${k}`, h("g", { class: "part fresh" }, nodes)));
  }
  const tree = h(
    "svg",
    { xmlns: "http://www.w3.org/2000/svg", viewBox: `0 0 ${w} ${hh}`, width: w, height: hh, class: "diagram", fill: "none" },
    h("g", { class: "paper" }, paper),
    h("g", { class: "marks" }, marks),
    h("g", { class: "links" }, links),
    h("g", { class: "parts" }, parts),
    h("g", { class: "sends" }, sends),
    h("g", { class: "caption" }, caption),
  );
  return { tree, w, h: hh };
}

export { PAPER };
