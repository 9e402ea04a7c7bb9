// The drawing family of the answer script as steps of operations, and the state of the
// drawing after any one step. The state is always rebuilt from the start, so showing a
// step gives the same picture whether the card got there by streaming, by going back, or
// by an export seeking straight to it.
import type { ScriptLine } from "../script";

export const SHAPE_KINDS = ["box", "circle", "ellipse", "dot", "poly", "path", "line", "arrow", "text", "brace", "icon"] as const;
export type ShapeKind = (typeof SHAPE_KINDS)[number];

export interface Shape {
  kind: ShapeKind;
  id: string;
  fields: Record<string, unknown>;
}

export interface Point {
  x: number;
  y: number;
  label: string;
}

export interface StepInfo {
  title: string;
  sub: string;
  say: string;
  point: Point | null;
  clear: boolean;
}

export type Op =
  | { op: "shape"; shape: Shape }
  | { op: "set"; id: string; fields: Record<string, unknown> }
  | { op: "erase"; ids: string[] }
  | { op: "hl"; ids: string[] }
  | { op: "focus"; ids: string[] };

export interface Step {
  info: StepInfo;
  ops: Op[];
}

export interface CardHead {
  title: string;
  w: number;
  h: number;
}

/** What the drawing looks like once a step has been drawn. */
export interface StepState {
  shapes: Shape[];
  /** Highlighted during this step only. */
  hl: string[];
  /** When set, every shape not listed fades back during this step. */
  focus: string[] | null;
  /** Shapes added or changed by this step (drawn in as it plays). */
  fresh: Set<string>;
}

export const DEFAULT_W = 560;
export const DEFAULT_H = 340;

export function text(v: unknown): string {
  return typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "";
}

export function num(v: unknown, fallback: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

export function readPoint(v: unknown): Point | null {
  if (v === null || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.x !== "number" || typeof o.y !== "number" || !Number.isFinite(o.x) || !Number.isFinite(o.y)) return null;
  return { x: o.x, y: o.y, label: typeof o.label === "string" ? o.label : "" };
}

function idList(fields: Record<string, unknown>): string[] {
  if (Array.isArray(fields.ids)) return fields.ids.filter((i): i is string => typeof i === "string");
  if (typeof fields.ids === "string") return [fields.ids];
  if (typeof fields.id === "string") return [fields.id];
  return [];
}

// Keys that name a line, not a property of the shape.
const NOT_FIELDS = new Set(["t", "type", "id"]);

function ownFields(fields: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(fields)) if (!NOT_FIELDS.has(k)) out[k] = v;
  return out;
}

/** The drawing script read so far, line by line. */
export class Scene {
  card: CardHead | null = null;
  steps: Step[] = [];
  /** The script asked to be a 3D model instead (and why, when it said). */
  want3d: { why: string } | null = null;
  private lineNo = 0;

  /** Takes one line; false when the line means nothing to a drawing. */
  add(line: ScriptLine): boolean {
    const f = line.fields;
    const n = this.lineNo++;
    switch (line.kind) {
      case "card":
      case "page":
        // A second "card" line is a model repeating itself; the first one holds.
        if (this.card) return false;
        this.card = {
          title: text(f.title),
          w: clamp(num(f.w, DEFAULT_W), 120, 1600),
          h: clamp(num(f.h, DEFAULT_H), 80, 1200),
        };
        return true;
      case "3d":
      case "want3d":
        if (!this.want3d) this.want3d = { why: text(f.why) };
        return true;
      case "step":
        this.steps.push({
          info: {
            title: text(f.title ?? f.heading),
            sub: text(f.sub),
            say: text(f.say ?? f.caption),
            point: readPoint(f.point),
            clear: f.clear === true,
          },
          ops: [],
        });
        return true;
      case "set": {
        if (typeof f.id !== "string") return false;
        this.current().ops.push({ op: "set", id: f.id, fields: ownFields(f) });
        return true;
      }
      case "erase":
      case "hl":
      case "focus": {
        const ids = idList(f);
        if (ids.length === 0 && line.kind !== "focus") return false;
        this.current().ops.push({ op: line.kind, ids });
        return true;
      }
      default: {
        if (!(SHAPE_KINDS as readonly string[]).includes(line.kind)) return false;
        // A shape without an id can never be referred to; it still needs a stable name.
        const id = typeof f.id === "string" && f.id !== "" ? f.id : `_${n}`;
        this.current().ops.push({ op: "shape", shape: { kind: line.kind as ShapeKind, id, fields: ownFields(f) } });
        return true;
      }
    }
  }

  get width(): number {
    return this.card?.w ?? DEFAULT_W;
  }

  get height(): number {
    return this.card?.h ?? DEFAULT_H;
  }

  // Shapes that come before any step line are drawn as a first, untitled step.
  private current(): Step {
    if (this.steps.length === 0) {
      this.steps.push({ info: { title: "", sub: "", say: "", point: null, clear: false }, ops: [] });
    }
    return this.steps[this.steps.length - 1];
  }

  /** The drawing after step `k` (clamped to the steps there are). */
  stateAt(k: number): StepState {
    const shapes = new Map<string, Shape>();
    let hl: string[] = [];
    let focus: string[] | null = null;
    const fresh = new Set<string>();
    const last = Math.min(k, this.steps.length - 1);
    for (let i = 0; i <= last; i++) {
      const step = this.steps[i];
      const now = i === last;
      if (step.info.clear) shapes.clear();
      for (const op of step.ops) {
        switch (op.op) {
          case "shape":
            shapes.delete(op.shape.id);
            shapes.set(op.shape.id, op.shape);
            if (now) fresh.add(op.shape.id);
            break;
          case "set": {
            const old = shapes.get(op.id);
            if (!old) break;
            shapes.set(op.id, { ...old, fields: { ...old.fields, ...op.fields } });
            if (now) fresh.add(op.id);
            break;
          }
          case "erase":
            for (const id of op.ids) shapes.delete(id);
            break;
          case "hl":
            if (now) hl = [...hl, ...op.ids];
            break;
          case "focus":
            if (now) focus = [...(focus ?? []), ...op.ids];
            break;
        }
      }
    }
    return { shapes: [...shapes.values()], hl, focus, fresh };
  }
}
