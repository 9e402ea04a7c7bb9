// The panel page's model: the payload the native side sends as "panel", read defensively,
// and the few decisions the page makes from it (what the status line says, what Return
// does, how tall the window should be). No DOM here.

export interface PanelStep {
  title: string;
  caption: string;
}

export interface PanelPayload {
  question: string;
  thumbnail: string | null;
  title: string;
  steps: PanelStep[];
  index: number;
  streaming: boolean;
  status: string;
  failure: string | null;
  notice: string | null;
  savedAt: number | null;
  canAskAgain: boolean;
  shortcut: string;
  focus: number;
  placeholder: string | null;
}

/** The page's messages to the native side ("panel_event" {msg}). */
export type PanelMsg =
  | { type: "ready" }
  | { type: "ask"; question: string }
  | { type: "askAgain" }
  | { type: "question"; question: string }
  | { type: "size"; height: number }
  | { type: "goto"; index: number }
  | { type: "next" }
  | { type: "prev" }
  | { type: "close" }
  | { type: "error"; message: string };

/** The transparent margin around the sheet, in points (the native side adds it too). */
export const MARGIN = 18;
export const QUESTION_LIMIT = 2000;

export const EMPTY: PanelPayload = {
  question: "",
  thumbnail: null,
  title: "",
  steps: [],
  index: -1,
  streaming: false,
  status: "idle",
  failure: null,
  notice: null,
  savedAt: null,
  canAskAgain: false,
  shortcut: "",
  focus: 0,
  placeholder: null,
};

const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const whole = (v: unknown, fallback: number): number =>
  typeof v === "number" && Number.isInteger(v) ? v : fallback;

/** A "panel" payload as the page uses it; anything missing or of the wrong type is left empty. */
export function readPayload(raw: unknown): PanelPayload {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return { ...EMPTY };
  const p = raw as Record<string, unknown>;
  const steps = Array.isArray(p.steps)
    ? p.steps.map((s) => {
        const o = typeof s === "object" && s !== null ? (s as Record<string, unknown>) : {};
        return { title: text(o.title), caption: text(o.caption) };
      })
    : [];
  // Only a safe picture address is shown: the thumbnail is a PNG data URL or nothing.
  const thumb = textOrNull(p.thumbnail);
  return {
    question: text(p.question),
    thumbnail: thumb && thumb.startsWith("data:image/png;base64,") ? thumb : null,
    title: text(p.title),
    steps,
    index: whole(p.index, -1),
    streaming: p.streaming === true,
    status: text(p.status, "idle"),
    failure: textOrNull(p.failure),
    notice: textOrNull(p.notice),
    savedAt: typeof p.savedAt === "number" && Number.isFinite(p.savedAt) ? p.savedAt : null,
    canAskAgain: p.canAskAgain === true,
    shortcut: text(p.shortcut),
    focus: whole(p.focus, 0),
    placeholder: textOrNull(p.placeholder),
  };
}

/** The line under the question: what the answer is doing, or nothing. */
export function statusLine(p: PanelPayload): string {
  if (p.status === "failed") return "";
  if (p.status === "asking") return p.steps.length > 0 ? "Drawing…" : "Thinking…";
  if (p.streaming) return "Drawing…";
  return "";
}

/** "Saved 3 Dec, 14:05" for an answer played from the history. */
export function savedLine(savedAt: number | null, locale?: string): string {
  if (savedAt === null) return "";
  const when = new Date(savedAt);
  const day = when.toLocaleDateString(locale, { day: "numeric", month: "short" });
  const time = when.toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  return `Saved ${day}, ${time}`;
}

/**
 * What Return in the question field sends: the same question of a saved answer asked
 * again goes to the model ("askAgain"); anything else is a question ("ask"). Shift+Return
 * is a new line; an empty question sends nothing.
 */
export function onReturn(typed: string, shift: boolean, p: PanelPayload): PanelMsg | null {
  if (shift) return null;
  const question = [...typed].slice(0, QUESTION_LIMIT).join("").trim();
  if (question === "" && p.thumbnail === null) return null;
  if (p.canAskAgain && p.status !== "asking" && question === p.question.trim()) return { type: "askAgain" };
  return { type: "ask", question };
}

/** The window height to ask for, in points, for a sheet of `sheetHeight`. */
export function sizeFor(sheetHeight: number): PanelMsg {
  return { type: "size", height: Math.ceil(sheetHeight) + 2 * MARGIN };
}

/** "2 / 5" under the steps, or nothing without steps. */
export function stepCounter(p: PanelPayload): string {
  if (p.steps.length === 0) return "";
  const shown = p.index >= 0 && p.index < p.steps.length ? p.index + 1 : 0;
  return `${shown} / ${p.steps.length}`;
}
