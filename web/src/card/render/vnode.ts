// A small element tree that the card's drawing and its words are built as. It is turned
// either into DOM nodes (text only ever through text nodes, never parsed as markup) or
// into SVG/HTML text with everything escaped, which is what the export and the tests use.

export type Attrs = Record<string, string | number | undefined>;

export interface VElement {
  tag: string;
  attrs: Attrs;
  children: VNode[];
  /** Reuse key: a mounted node with the same key is kept as it is. */
  key?: string;
  /** Event handlers, attached only when mounted into a live document. */
  on?: Record<string, (event: unknown) => void>;
}

export type VNode = VElement | string;

export function h(tag: string, attrs: Attrs = {}, ...children: (VNode | VNode[] | null | undefined | false)[]): VElement {
  const flat: VNode[] = [];
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (Array.isArray(c)) flat.push(...c);
    else flat.push(c);
  }
  return { tag, attrs, children: flat };
}

const SVG_NS = "http://www.w3.org/2000/svg";

// Only names made of these may become tags or attributes: the tree is built by this code,
// but a stray name must never turn into markup of its own when serialised.
const NAME = /^[a-zA-Z][a-zA-Z0-9:-]*$/;

export function escapeText(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function escapeAttr(s: string): string {
  return escapeText(s).replace(/"/g, "&quot;");
}

/** The tree as markup text; every text and attribute value escaped. */
export function toMarkup(node: VNode): string {
  if (typeof node === "string") return escapeText(node);
  if (!NAME.test(node.tag)) return "";
  let out = `<${node.tag}`;
  for (const [k, v] of Object.entries(node.attrs)) {
    if (v === undefined || !NAME.test(k)) continue;
    out += ` ${k}="${escapeAttr(String(v))}"`;
  }
  if (node.children.length === 0) return `${out}/>`;
  return `${out}>${node.children.map(toMarkup).join("")}</${node.tag}>`;
}

/** The parts of a document that mounting needs (a real one, or a stand-in in tests). */
export interface DocLike {
  createElementNS(ns: string, tag: string): ElementLike;
  createElement(tag: string): ElementLike;
  createTextNode(text: string): NodeLike;
}

export interface NodeLike {
  readonly parentNode?: unknown;
}

export interface ElementLike extends NodeLike {
  setAttribute(name: string, value: string): void;
  appendChild(child: NodeLike): unknown;
  addEventListener?(type: string, fn: (event: unknown) => void): void;
}

/** Adds an event handler to an element of the tree; returns the element. */
export function on(el: VElement, type: string, fn: (event: unknown) => void): VElement {
  el.on = { ...el.on, [type]: fn };
  return el;
}

/** Builds DOM nodes for the tree. Elements under <svg> are made in the SVG namespace. */
export function mount(node: VNode, doc: DocLike, inSvg = false): NodeLike {
  if (typeof node === "string") return doc.createTextNode(node);
  const svg = inSvg || node.tag === "svg";
  const el = svg ? doc.createElementNS(SVG_NS, node.tag) : doc.createElement(node.tag);
  for (const [k, v] of Object.entries(node.attrs)) {
    if (v === undefined || !NAME.test(k)) continue;
    el.setAttribute(k, String(v));
  }
  if (node.key !== undefined) el.setAttribute("data-key", node.key);
  if (node.on && el.addEventListener) for (const [type, fn] of Object.entries(node.on)) el.addEventListener(type, fn);
  for (const c of node.children) el.appendChild(mount(c, doc, svg && node.tag !== "foreignObject"));
  return el;
}

/** Every element of the tree, depth first (tests and lookups). */
export function* walk(node: VNode): Generator<VElement> {
  if (typeof node === "string") return;
  yield node;
  for (const c of node.children) yield* walk(c);
}

/** All text of the tree, joined. */
export function textOf(node: VNode): string {
  return typeof node === "string" ? node : node.children.map(textOf).join("");
}

/** A short stable hash of a text (FNV-1a, 32 bits). */
export function hashText(s: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}
