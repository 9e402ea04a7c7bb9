// The "3D models" page's reading of the native side's list ("diagrams_list"): the saved
// 3D diagrams, newest first, and the title of the one just deleted while it can still come
// back.

export interface DiagramItem {
  id: string;
  question: string;
  title: string;
  subtitle: string;
  steps: number;
  fromScreen: boolean;
  updated: number;
  hasPicture: boolean;
}

export interface DiagramList {
  items: DiagramItem[];
  /** The title of the deleted diagram that Undo brings back; none once the delete is final. */
  deleted: string | null;
}

/** The native side takes at most this many characters of a typed request. */
export const MAX_QUESTION = 4000;

/** What the native side answers to a request it cannot build, said before asking it. */
export const EMPTY_QUESTION = "Type what brisklet should build in 3D.";

const text = (v: unknown) => (typeof v === "string" ? v : "");
const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** The list of a reply; items without an id, or given twice, are left out. */
export function readDiagrams(reply: unknown): DiagramList {
  const r = reply && typeof reply === "object" && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
  const items: DiagramItem[] = [];
  const seen = new Set<string>();
  for (const raw of Array.isArray(r.items) ? r.items : []) {
    if (!raw || typeof raw !== "object") continue;
    const d = raw as Record<string, unknown>;
    const id = text(d.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const question = text(d.question);
    items.push({
      id,
      question,
      title: text(d.title) || question.trim() || "3D diagram",
      subtitle: text(d.subtitle),
      steps: whole(d.steps),
      fromScreen: d.fromScreen === true,
      updated: whole(d.updated),
      hasPicture: d.hasPicture === true,
    });
  }
  // The native side's order is the store's (newest first, ties in their kept order): kept.
  const deleted = typeof r.deleted === "string" ? r.deleted : null;
  return { items, deleted };
}

/**
 * Why a typed request cannot be sent, or the empty text when it can. Counted the way the
 * native side counts: characters (not UTF-16 units) of the text trimmed at both ends.
 */
export function questionProblem(question: string): string {
  const trimmed = question.trim();
  if (!trimmed || [...trimmed].length > MAX_QUESTION) return EMPTY_QUESTION;
  return "";
}

/** "No steps", "1 step", "4 steps". */
export function stepsText(steps: number): string {
  if (steps <= 0) return "No steps";
  return steps === 1 ? "1 step" : `${steps} steps`;
}

/** The payload of "diagram-picture": the id of the diagram whose picture is new. */
export function pictureEventId(payload: unknown): string | undefined {
  return typeof payload === "string" && payload !== "" ? payload : undefined;
}
