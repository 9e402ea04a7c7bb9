// Reads the flat diagram language line by line into a diagram: its head, its parts and its
// steps, and works out what is on show after any step. Lines arrive while the answer
// streams; nothing here assumes the diagram is complete.
import { isChangeType, isPartType, LIST_FIELD, type ChangeType, type PartType } from "./catalog";

export type Fields = Record<string, unknown>;

export type Layout = "graph" | "sequence";
export type Dir = "down" | "right" | "up" | "left";

export interface Head {
  title: string;
  layout: Layout;
  dir: Dir;
}

export interface PartDef {
  id: string;
  t: PartType;
  fields: Fields;
  /** The step it first appears in; -1 for parts given before the first step. */
  step: number;
}

export interface Change {
  t: ChangeType;
  fields: Fields;
}

export interface StepDef {
  title: string;
  caption: string;
  changes: Change[];
}

/** A part as it stands at one step. */
export interface PartNow {
  id: string;
  t: PartType;
  fields: Fields;
}

export interface StepView {
  /** Parts on show, in the order they were first given. */
  parts: PartNow[];
  /** Whole parts marked with the highlighter in this step. */
  hl: Set<string>;
  /** Items marked inside a part: "id\u0000at". */
  hlItems: Set<string>;
  /** When not empty, everything else is faded in this step. */
  focus: Set<string>;
  /** Links a message travels along in this step, in order. */
  sends: string[];
  /** Parts that appeared or changed in this step. */
  fresh: Set<string>;
}

export function str(v: unknown, max = 400): string {
  if (typeof v === "string") return [...v].slice(0, max).join("");
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}

export function itemKey(id: string, at: unknown): string {
  return `${id}\u0000${typeof at === "number" ? String(Math.trunc(at)) : str(at, 120)}`;
}

const LAYOUTS: Layout[] = ["graph", "sequence"];
const DIRS: Dir[] = ["down", "right", "up", "left"];

/** Splits streamed text into whole lines; the rest waits for more text or the end. */
export class LineReader {
  private rest = "";

  push(text: string): string[] {
    this.rest += text;
    const parts = this.rest.split("\n");
    this.rest = parts.pop() ?? "";
    return parts;
  }

  /** The last line, when the text did not end with a line feed. */
  finish(): string[] {
    const last = this.rest;
    this.rest = "";
    return last.trim() === "" ? [] : [last];
  }

  reset(): void {
    this.rest = "";
  }
}

/** Parses one line; null for a blank line, a text for a line that is not a JSON object with a "t". */
export function parseLine(line: string): Fields | null | string {
  const s = line.trim();
  if (s === "") return null;
  let v: unknown;
  try {
    v = JSON.parse(s);
  } catch {
    return `a line that is not JSON: ${[...s].slice(0, 60).join("")}`;
  }
  if (typeof v !== "object" || v === null || Array.isArray(v)) return "a line that is not an object";
  if (typeof (v as Fields).t !== "string") return 'a line without "t"';
  return v as Fields;
}

function idsOf(f: Fields): string[] {
  const out: string[] = [];
  if (Array.isArray(f.ids)) for (const v of f.ids) if (typeof v === "string" && v !== "") out.push(v);
  if (typeof f.id === "string" && f.id !== "" && f.at === undefined) out.push(f.id);
  return out;
}

export class Diagram {
  head: Head | null = null;
  readonly parts = new Map<string, PartDef>();
  readonly steps: StepDef[] = [];
  /** Changes given before the first step (kept, as a model sometimes sets things up early). */
  private readonly early: Change[] = [];
  private auto = 0;
  /** Lines of a type this language has; everything else is reported, not drawn. */
  lines = 0;

  get title(): string {
    return this.head?.title ?? "";
  }

  /** Takes one parsed line; a text saying why when it is not part of a diagram. */
  add(f: Fields): string | null {
    const t = String(f.t);
    if (t === "scene") {
      this.head = {
        title: str(f.title, 160),
        layout: LAYOUTS.includes(f.layout as Layout) ? (f.layout as Layout) : "graph",
        dir: DIRS.includes(f.dir as Dir) ? (f.dir as Dir) : f.layout === "sequence" ? "down" : "right",
      };
      this.lines++;
      return null;
    }
    if (t === "step") {
      this.steps.push({ title: str(f.title, 120), caption: str(f.caption, 400), changes: [] });
      this.lines++;
      return null;
    }
    const current = this.steps.length - 1;
    if (isPartType(t)) {
      const id = typeof f.id === "string" && f.id !== "" ? f.id.slice(0, 120) : `${t}#${++this.auto}`;
      const known = this.parts.get(id);
      if (known) {
        // The same id given again changes the part from here on, like "set".
        this.changeList(current).push({ t: "set", fields: { ...f, id, t: "set" } });
      } else {
        this.parts.set(id, { id, t, fields: { ...f, id }, step: current });
      }
      this.lines++;
      return null;
    }
    if (isChangeType(t)) {
      this.changeList(current).push({ t, fields: f });
      this.lines++;
      return null;
    }
    return `an unknown line type "${[...t].slice(0, 40).join("")}"`;
  }

  private changeList(step: number): Change[] {
    return step < 0 ? this.early : this.steps[step].changes;
  }

  /** What is on show after step `k` (-1: before any step). */
  view(k: number): StepView {
    const last = Math.min(k, this.steps.length - 1);
    const now = new Map<string, PartNow>();
    const v: StepView = { parts: [], hl: new Set(), hlItems: new Set(), focus: new Set(), sends: [], fresh: new Set() };
    const bring = (step: number) => {
      for (const p of this.parts.values())
        if (p.step === step && !now.has(p.id)) now.set(p.id, { id: p.id, t: p.t, fields: { ...p.fields } });
    };
    bring(-1);
    for (const c of this.early) applyChange(now, c, v, false);
    for (let s = 0; s <= last; s++) {
      const isNow = s === last;
      bring(s);
      if (isNow) for (const p of this.parts.values()) if (p.step === s) v.fresh.add(p.id);
      for (const c of this.steps[s].changes) applyChange(now, c, v, isNow);
    }
    for (const p of this.parts.values()) {
      const n = now.get(p.id);
      if (n) v.parts.push(n);
    }
    return v;
  }

  /** Every state a part takes over the whole diagram, for sizing it once. */
  versions(id: string): Fields[] {
    const p = this.parts.get(id);
    if (!p) return [];
    const out: Fields[] = [p.fields];
    let cur: Fields = p.fields;
    const all = [...this.early, ...this.steps.flatMap((s) => s.changes)];
    for (const c of all) {
      if (c.fields.id !== id || (c.t !== "set" && c.t !== "row" && c.t !== "del")) continue;
      const m = new Map<string, PartNow>([[id, { id, t: p.t, fields: { ...cur } }]]);
      applyChange(m, c, null, false);
      const n = m.get(id);
      if (n) out.push((cur = n.fields));
    }
    return out;
  }

  clear(): void {
    this.head = null;
    this.parts.clear();
    this.steps.length = 0;
    this.early.length = 0;
    this.auto = 0;
    this.lines = 0;
  }
}

function listOf(v: unknown): unknown[] {
  return Array.isArray(v) ? [...v] : [];
}

/** The index of `at` in a part's list: a position, or the key of a record's row. */
function indexIn(list: unknown[], at: unknown): number {
  if (typeof at === "number" && Number.isInteger(at)) return at >= 0 ? at : list.length + at;
  if (typeof at !== "string") return -1;
  return list.findIndex((row) => {
    if (Array.isArray(row)) return str(row[0]) === at;
    if (row && typeof row === "object") {
      const r = row as Fields;
      return r.id === at || str(r.key ?? r.label) === at;
    }
    return str(row) === at;
  });
}

/** A node of a tree and its path from the root, found by id or label. */
function findNode(node: unknown, at: string): Fields | null {
  if (!node || typeof node !== "object") return null;
  const n = node as Fields;
  if (n.id === at || str(n.label) === at) return n;
  for (const k of listOf(n.kids)) {
    const hit = findNode(k, at);
    if (hit) return hit;
  }
  return null;
}

function cloneTree(v: unknown): unknown {
  return JSON.parse(JSON.stringify(v ?? null));
}

function applyChange(now: Map<string, PartNow>, c: Change, v: StepView | null, isNow: boolean): void {
  const f = c.fields;
  const id = typeof f.id === "string" ? f.id : "";
  const part = now.get(id);
  switch (c.t) {
    case "hl":
      if (!v || !isNow) return;
      if (f.at !== undefined && id !== "") v.hlItems.add(itemKey(id, f.at));
      for (const i of idsOf(f)) v.hl.add(i);
      return;
    case "focus":
      if (v && isNow) for (const i of idsOf(f)) v.focus.add(i);
      return;
    case "send": {
      const link = typeof f.link === "string" ? f.link : id;
      if (v && isNow && link !== "") v.sends.push(link);
      return;
    }
    case "set": {
      if (!part) return;
      const { t: _t, id: _id, ...rest } = f;
      part.fields = { ...part.fields, ...rest };
      if (v && isNow) v.fresh.add(id);
      return;
    }
    case "row": {
      if (!part) return;
      if (part.t === "tree") {
        const root = cloneTree(part.fields.root);
        const parent = typeof f.at === "string" ? findNode(root, f.at) : (root as Fields | null);
        if (parent && f.value && typeof f.value === "object") {
          parent.kids = [...listOf(parent.kids), f.value];
          part.fields = { ...part.fields, root };
        }
      } else {
        const field = LIST_FIELD[part.t];
        if (!field) return;
        const list = listOf(part.fields[field]);
        let value = f.value;
        if (part.t === "record" && typeof f.at === "string" && !Array.isArray(value)) value = [f.at, str(value)];
        const i = indexIn(list, f.at);
        // A stack lists its top first, so what is added without a place goes on top.
        if (f.at === undefined && part.t === "stack") list.unshift(value);
        else if (f.at === undefined || i < 0 || i >= list.length) list.push(value);
        else list[i] = value;
        part.fields = { ...part.fields, [field]: list };
      }
      if (v && isNow) {
        v.fresh.add(id);
        const list = LIST_FIELD[part.t] ? listOf(part.fields[LIST_FIELD[part.t] as string]) : [];
        const at = f.at === undefined ? (part.t === "stack" ? 0 : list.length - 1) : f.at;
        v.hlItems.add(itemKey(id, typeof at === "string" && part.t !== "record" && part.t !== "tree" ? indexIn(list, at) : at));
      }
      return;
    }
    case "del": {
      if (!part) return;
      if (f.at === undefined) {
        now.delete(id);
        // Links that end at a removed part go with it.
        for (const [k, p] of now)
          if (p.t === "link" && (p.fields.from === id || p.fields.to === id)) now.delete(k);
        return;
      }
      if (part.t === "tree") {
        const root = cloneTree(part.fields.root) as Fields | null;
        const drop = (n: Fields) => {
          if (!Array.isArray(n.kids)) return;
          n.kids = listOf(n.kids).filter((k) => !(k && typeof k === "object" && ((k as Fields).id === f.at || str((k as Fields).label) === f.at)));
          for (const k of listOf(n.kids)) if (k && typeof k === "object") drop(k as Fields);
        };
        if (root) drop(root);
        part.fields = { ...part.fields, root };
      } else {
        const field = LIST_FIELD[part.t];
        if (!field) return;
        const list = listOf(part.fields[field]);
        const i = indexIn(list, f.at);
        if (i >= 0 && i < list.length) list.splice(i, 1);
        part.fields = { ...part.fields, [field]: list };
      }
      if (v && isNow) v.fresh.add(id);
      return;
    }
  }
}
