// Every line type the flat diagram language has. The instruction text that teaches the model
// this language is checked against these lists, so a type is either drawn and taught, or
// neither.

/** The first line of a diagram, and the line that opens each step. */
export const HEAD_TYPES = ["scene", "step"] as const;

/** Parts that make up the picture of a graph or a sequence. */
export const STRUCTURE_TYPES = ["box", "group", "record", "cells", "link", "note"] as const;

/** Self-contained figures, each laid out as one block among the structures. */
export const FIGURE_TYPES = [
  "tree",
  "timeline",
  "chart",
  "matrix",
  "venn",
  "table",
  "stack",
  "queue",
  "cycle",
  "pyramid",
  "list",
  "text",
  "picture",
  "code",
  "layers",
  "compare",
  "numberline",
  "process",
  "funnel",
  "gauge",
] as const;

/** Changes a step makes to parts that are already drawn. */
export const CHANGE_TYPES = ["hl", "focus", "set", "row", "del", "send"] as const;

export type HeadType = (typeof HEAD_TYPES)[number];
export type StructureType = (typeof STRUCTURE_TYPES)[number];
export type FigureType = (typeof FIGURE_TYPES)[number];
export type ChangeType = (typeof CHANGE_TYPES)[number];
export type PartType = StructureType | FigureType;

export const PART_TYPES: readonly PartType[] = [...STRUCTURE_TYPES, ...FIGURE_TYPES];

/** Every type a line may have. */
export const ALL_TYPES: readonly string[] = [...HEAD_TYPES, ...PART_TYPES, ...CHANGE_TYPES];

export function isPartType(t: string): t is PartType {
  return (PART_TYPES as readonly string[]).includes(t);
}

export function isChangeType(t: string): t is ChangeType {
  return (CHANGE_TYPES as readonly string[]).includes(t);
}

/** The list member that "row" and "del" with "at" change, for the parts that hold a list. */
export const LIST_FIELD: Partial<Record<PartType, string>> = {
  record: "rows",
  cells: "cells",
  table: "rows",
  matrix: "rows",
  stack: "items",
  queue: "items",
  cycle: "items",
  pyramid: "items",
  list: "items",
  timeline: "events",
  chart: "items",
  code: "lines",
  layers: "items",
  compare: "rows",
  numberline: "marks",
  process: "items",
  funnel: "items",
};
