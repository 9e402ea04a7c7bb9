// The task card's page logic that needs no document: which draft text survives a new
// view, how tall the draft box is, which icon and key hint to show, and the events sent.

export interface TaskView {
  phase: string;
  typed: string;
  context: string;
  icon: string;
  title: string;
  say: string;
  draft: string;
  draftLabel: string;
  lines: string[];
  notes: string[];
  result: string;
  link: string | null;
  canRetry: boolean;
  key: string;
  run: number;
}

export interface PageState {
  view: TaskView | null;
  run: number;
  draft: string;
  copied: boolean;
  saved: boolean;
}

export function initialState(): PageState {
  return { view: null, run: -1, draft: "", copied: false, saved: false };
}

/** The state after a "task-view" event: an edit in progress survives a repeated "ready". */
export function receive(state: PageState, v: TaskView): PageState {
  const next = { ...state };
  const newRun = v.run !== state.run;
  if (newRun || v.phase === "ready" || v.phase === "info" || v.phase === "thinking") {
    if (newRun || state.draft === "" || v.phase !== "ready") next.draft = v.draft;
    if (newRun) {
      next.copied = false;
      next.saved = false;
    }
  }
  next.run = v.run;
  next.view = v;
  return next;
}

export const ICONS = [
  "globe", "app", "clipboard", "text", "mail", "page", "note", "bell", "calendar", "hand", "sparkles",
] as const;

export function iconName(name: string): string {
  return (ICONS as readonly string[]).includes(name) ? name : "sparkles";
}

/** Lines of 62 characters, 18 pixels each plus 18, between 70 and 260. */
export function draftHeight(text: string): number {
  let lines = 0;
  for (const line of text.split("\n")) lines += Math.max(1, Math.ceil([...line].length / 62));
  return Math.min(260, Math.max(70, lines * 18 + 18));
}

export function confirmHint(key: string): string {
  return key === "⌘" ? "⌘↩" : "Ctrl ↵";
}

export function draftEditable(phase: string): boolean {
  return phase === "ready" || phase === "info";
}

/** The "size" event for a card of `cardHeight` CSS pixels (its margins added). */
export function sizeEvent(cardHeight: number): { type: "size"; h: number } {
  return { type: "size", h: Math.ceil(cardHeight) + 44 };
}

export type TaskEvent =
  | { type: "ready" }
  | { type: "size"; h: number }
  | { type: "confirm"; draft: string }
  | { type: "cancel" }
  | { type: "copy"; text: string }
  | { type: "retry" }
  | { type: "open"; link: string }
  | { type: "saveNote"; text: string };

/** What a key press does: Escape closes; Ctrl/⌘+Enter confirms a ready card; Enter closes a done one. */
export function keyEvent(
  state: PageState,
  key: { key: string; ctrl: boolean; meta: boolean; shift: boolean; inTextBox: boolean },
): TaskEvent | null {
  const phase = state.view?.phase;
  if (key.key === "Escape") return { type: "cancel" };
  if (key.key !== "Enter") return null;
  if ((key.ctrl || key.meta) && phase === "ready") return { type: "confirm", draft: state.draft };
  if (!key.shift && phase === "done" && !key.inTextBox) return { type: "cancel" };
  return null;
}
