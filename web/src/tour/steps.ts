// The tour's steps as data: what each one says, built from the native side's setup. Kept
// apart from the page so the words and the order can be tested without a web view.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Perms {
  screen: boolean;
  ax: boolean;
  asked?: { screen: boolean; ax: boolean };
}

export interface TourSetup {
  notch: Rect;
  hasNotch: boolean;
  notchLive: boolean;
  openWord: string;
  status: unknown;
  keys: { explain: string; newNote: string; reminder: string };
  perms: Perms | null;
  noPerms: boolean;
  startStep: string | null;
  holdToMark: boolean;
}

export type StepId = "welcome" | "mark" | "notch" | "ask" | "shortcuts" | "perms";

export interface Step {
  id: StepId;
  title: string;
  body: string;
  hint?: string;
}

export const STEP_IDS: StepId[] = ["welcome", "mark", "notch", "ask", "shortcuts", "perms"];

const fallbackKeys = { explain: "Alt+Shift+E", newNote: "", reminder: "" };

export function keyOr(text: string | undefined, fallback: string): string {
  return text && text.trim() ? text : fallback;
}

export function buildSteps(setup: TourSetup): Step[] {
  const keys = { ...fallbackKeys, ...setup.keys };
  const ask = keyOr(keys.explain, fallbackKeys.explain);
  return [
    {
      id: "welcome",
      title: "Welcome to brisklet",
      body: "Point at anything on your screen and ask about it. This short tour shows you how.",
    },
    {
      id: "mark",
      title: "Mark with Super + drag",
      body: setup.holdToMark
        ? "Hold the Super key and drag a box around anything on the screen. Try it in the box below."
        : `Super + drag is switched off. Press ${ask}, then drag a box around anything. Try it in the box below.`,
      hint: "Drag here",
    },
    {
      id: "notch",
      title: "The pill at the top edge",
      body: setup.notchLive
        ? `Your notes, reminders and questions live in the pill at the top of the screen. ${setup.openWord === "hover" ? "Move the pointer to the top edge" : "Click the top edge"} to open it.`
        : "The pill at the top of the screen is switched off. Switch it on in Settings to keep your notes and reminders one move away.",
    },
    {
      id: "ask",
      title: `Ask with ${ask}`,
      body: `Press ${ask}, mark what you mean and type your question. The answer is drawn beside your mark. Press ${ask} now to try it.`,
    },
    {
      id: "shortcuts",
      title: "Your shortcuts",
      body: "Change them any time in Settings.",
    },
    {
      id: "perms",
      title: "Two things to allow",
      body: "brisklet reads the screen where you mark, and uses the desktop's accessibility service to read the window in front and for Super + drag.",
    },
  ];
}

export function shortcutRows(setup: TourSetup): [string, string][] {
  const keys = { ...fallbackKeys, ...setup.keys };
  return [
    ["Ask about the screen", keyOr(keys.explain, fallbackKeys.explain)],
    ["New note", keyOr(keys.newNote, "not set")],
    ["New reminder", keyOr(keys.reminder, "not set")],
  ];
}

export interface PermRow {
  what: "screen" | "ax";
  label: string;
  granted: boolean;
  action: string;
}

export function permRows(perms: Perms | null): PermRow[] {
  return [
    {
      what: "screen",
      label: "Reading the screen",
      granted: !!perms?.screen,
      action: "Allow",
    },
    {
      what: "ax",
      label: "Accessibility service",
      granted: !!perms?.ax,
      action: "Switch on",
    },
  ];
}

// Where to begin: a named step when the native side asks for one, else the first.
export function startIndex(setup: TourSetup): number {
  const at = setup.startStep ? STEP_IDS.indexOf(setup.startStep as StepId) : -1;
  return at >= 0 ? at : 0;
}

// The box a drag from a to b spans, in page pixels.
export function dragBox(a: { x: number; y: number }, b: { x: number; y: number }): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

export interface TrialResult {
  name: string;
  ok: boolean;
}
