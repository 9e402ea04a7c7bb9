// Reading the answer script: one JSON object per line, arriving in pieces cut anywhere.
// The splitter hands out a line only once its newline has come (or the answer ended), so a
// line is read, and drawn, exactly once and whole.

/** One line of the script, its kind read from "t" or, when there is no "t", "type". */
export interface ScriptLine {
  kind: string;
  fields: Record<string, unknown>;
}

/** What one raw line turned into: a line to use, or a line skipped (and why). */
export type LineResult =
  | { ok: true; line: ScriptLine }
  | { ok: false; reason: "empty" | "fence" | "not-json" | "no-kind" };

/** Joins streamed pieces and gives back every line completed by them. */
export class LineSplitter {
  private rest = "";

  /** Adds a piece; returns the lines its newlines completed, in order. */
  push(piece: string): string[] {
    this.rest += piece;
    const out: string[] = [];
    let start = 0;
    for (;;) {
      const nl = this.rest.indexOf("\n", start);
      if (nl < 0) break;
      out.push(this.rest.slice(start, nl));
      start = nl + 1;
    }
    this.rest = this.rest.slice(start);
    return out;
  }

  /** The answer ended: the text after the last newline is the last line. */
  finish(): string[] {
    const last = this.rest;
    this.rest = "";
    return last.trim() === "" ? [] : [last];
  }

  /** What is waiting for its newline (for tests and for a caller that wants to peek). */
  get pending(): string {
    return this.rest;
  }
}

/**
 * Reads one raw line. Empty lines and code fences are skipped; a trailing comma (a model
 * that wrote an array) is forgiven; anything that is not a JSON object with a text kind
 * is skipped.
 */
export function parseLine(raw: string): LineResult {
  let text = raw.trim();
  if (text === "") return { ok: false, reason: "empty" };
  if (text.startsWith("```")) return { ok: false, reason: "fence" };
  if (text.endsWith(",")) text = text.slice(0, -1).trimEnd();
  if (!text.startsWith("{")) return { ok: false, reason: "not-json" };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, reason: "not-json" };
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return { ok: false, reason: "not-json" };
  const fields = value as Record<string, unknown>;
  // "type" stands in only for a missing "t": a "t" that is there but not text names no kind.
  const named = Object.prototype.hasOwnProperty.call(fields, "t") ? fields.t : fields.type;
  const kind = typeof named === "string" ? named : "";
  if (kind === "") return { ok: false, reason: "no-kind" };
  return { ok: true, line: { kind, fields } };
}

/** Reads a whole script at once (a stored answer, a test). */
export function parseScript(text: string): { lines: ScriptLine[]; skipped: number } {
  const splitter = new LineSplitter();
  const raws = [...splitter.push(text), ...splitter.finish()];
  const lines: ScriptLine[] = [];
  let skipped = 0;
  for (const raw of raws) {
    const r = parseLine(raw);
    if (r.ok) lines.push(r.line);
    else if (r.reason !== "empty") skipped++;
  }
  return { lines, skipped };
}
