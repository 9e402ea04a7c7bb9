// The self-test's way into the mark page: "selftest-draw" hands over a whole stroke and the
// question to type, which the page plays as a pointer press, moves and a release.
import type { Point } from "./stroke";

export interface DrawRequest {
  points: Point[];
  question: string;
}

/** Reads a "selftest-draw" payload; pairs that are not two finite numbers are left out. */
export function readDrawRequest(payload: unknown): DrawRequest | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { points, question } = payload as { points?: unknown; question?: unknown };
  if (!Array.isArray(points)) return null;
  const out: Point[] = [];
  for (const pair of points) {
    if (!Array.isArray(pair) || pair.length !== 2) continue;
    const [x, y] = pair;
    if (typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y))
      out.push([x, y]);
  }
  return { points: out, question: typeof question === "string" ? question : "" };
}

/**
 * The points a pointer drag through `points` keeps: the first always, every further one
 * only when it lies at least `minGap` page units from the last point kept.
 */
export function keptPoints(points: readonly Point[], minGap = 2): Point[] {
  const kept: Point[] = [];
  for (const p of points) {
    const last = kept.at(-1);
    if (last && Math.hypot(p[0] - last[0], p[1] - last[1]) < minGap) continue;
    kept.push(p);
  }
  return kept;
}
