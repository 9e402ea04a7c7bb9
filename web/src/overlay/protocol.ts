// The overlay page's messages, both ways.
//
// Native side → page: the event "bl" sent to the window "overlay", payload {"fn": name, "args": array}.
//   "reset"   []               forget the drawing, its steps and the text fed so far; hide the wait note
//   "clear"   [true]           the same as "reset" (sent first when a clear was owed while the page loaded)
//   "waiting" [flag, text]     flag true: show the wait note with text ("" shows the default words);
//                              flag false: hide it
//   "feed"    [text]           the next piece of the answer, in arrival order; a piece may end or start in
//                              the middle of a line. A stored answer comes as one "feed" with the whole text
//   "end"     []               the answer is complete: the last line without a line feed is read now
//   "next"    []               show the following step (nothing after the last one)
//   "prev"    []               show the previous step (nothing before the first one)
//   "goto"    [index]          show step index (from 0); out of range or not a whole number: ignored
//   Unknown names and malformed args are ignored (reported as "error").
//
// Page → native side: the command "overlay_event" with {"msg": message}, message one of
//   {"type": "ready"}                         on every load of the page, once it listens for "bl"; the
//                                             native side then sends what it queued. A reloaded page says
//                                             it again, and expects what was sent meanwhile to be queued.
//   {"type": "snapshot", "title": text, "index": integer, "streaming": bool,
//    "steps": [{"title": text, "caption": text}, ...]}
//                                             whenever the title, the steps, the shown step or the
//                                             streaming flag changes. index is the shown step, -1 while
//                                             there is none. streaming is true from the first "feed" until
//                                             "end". "Drawing done" is the snapshot with streaming false
//                                             after "end": steps [] then means the answer was not a
//                                             drawing (or held no step). Step changes ("next", "prev",
//                                             "goto", a new step while following) are snapshots too.
//   {"type": "waitInfo", "value": text}       the wait note's words as shown; "value" is left out when the
//                                             note is hidden.
//   {"type": "error", "message": text}        a line the engine could not use, or an unknown message.
//
// Whether the fed text is a drawing is judged as the native detect_drawing does (`detectDrawing` below):
// from its first 24 characters, a drawing begins with `{"t"` after any white space.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type ToPage =
  | { fn: "reset"; args: [] }
  | { fn: "clear"; args: [boolean] }
  | { fn: "waiting"; args: [boolean, string] }
  | { fn: "feed"; args: [string] }
  | { fn: "end"; args: [] }
  | { fn: "next"; args: [] }
  | { fn: "prev"; args: [] }
  | { fn: "goto"; args: [number] };

export interface SnapshotStep {
  title: string;
  caption: string;
}

export type FromPage =
  | { type: "ready" }
  | { type: "snapshot"; title: string; index: number; streaming: boolean; steps: SnapshotStep[] }
  | { type: "waitInfo"; value?: string }
  | { type: "error"; message: string };

/** The event the native side sends the page's messages as. */
export const PAGE_EVENT = "bl";
/** The command the page reports through. */
export const REPORT_COMMAND = "overlay_event";

export type Verdict = "yes" | "no" | "undecided";

/** Whether a streamed answer is a drawing script, judged from its beginning. */
export function detectDrawing(text: string, final: boolean): Verdict {
  const head = [...text].slice(0, 24).join("");
  if (head === "") return final ? "no" : "undecided";
  const brace = head.indexOf("{");
  if (brace < 0) return "no";
  const rest = head.slice(brace + 1);
  if (rest.startsWith('"t"')) return "yes";
  if (!final && '"t"'.startsWith(rest)) return "undecided";
  return "no";
}

/** Reads a "bl" payload into a message, or says why it is not one. */
export function readToPage(payload: unknown): ToPage | { error: string } {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return { error: "a message that is not an object" };
  const { fn, args } = payload as { fn?: unknown; args?: unknown };
  if (typeof fn !== "string") return { error: "a message without a name" };
  const a = Array.isArray(args) ? args : [];
  switch (fn) {
    case "reset":
    case "end":
    case "next":
    case "prev":
      return { fn, args: [] };
    case "clear":
      return { fn, args: [a[0] !== false] };
    case "waiting":
      return { fn, args: [a[0] === true, typeof a[1] === "string" ? a[1] : ""] };
    case "feed":
      return typeof a[0] === "string" ? { fn, args: [a[0]] } : { error: "feed without text" };
    case "goto":
      return typeof a[0] === "number" && Number.isInteger(a[0]) && a[0] >= 0 ? { fn, args: [a[0]] } : { error: "goto without a step number" };
    default:
      return { error: `unknown message "${fn.slice(0, 40)}"` };
  }
}
