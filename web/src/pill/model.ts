// The pill page's state and the rules that do not need a document: which view a command
// opens, which notes and reminders are listed and how, and the pieces of a note's HTML
// that the pill shows (text, embedded pictures, attached-file links; nothing else).

export type Route = "ask" | "notes" | "note" | "reminders" | "saved";
export const ROUTES: Route[] = ["ask", "notes", "reminders", "saved"];

export interface Geometry {
  notch: { x: number | null; y: number | null; w: number | null; h: number | null };
  hasNotch: boolean;
  size: { w: number; h: number };
  pad: number;
}

export interface PillState {
  open: boolean;
  route: Route;
  noteId: string | null;
  newNote: boolean; // the note view was opened for a fresh note: its text takes the focus
  newReminder: boolean; // the reminders view was opened to add one: its title takes the focus
  near: boolean;
  dwell: number | null; // seconds of the running dwell
  dropTarget: boolean;
  message: string;
  remember: boolean;
  dot: boolean;
  sort: string;
  geometry: Geometry | null;
}

export function initialState(): PillState {
  return {
    open: false, route: "ask", noteId: null, newNote: false, newReminder: false, near: false, dwell: null,
    dropTarget: false, message: "", remember: true, dot: true, sort: "edited", geometry: null,
  };
}

export function parseRoute(text: unknown): Route {
  return typeof text === "string" && (ROUTES as string[]).includes(text) ? (text as Route) : "ask";
}

// What a "pill-command" does to the view. "newNote" is answered by the page making a note
// first (see needsNewNote); "note" opens the note named; "reminders" (New Reminder, from the
// menu or its shortcut) opens the reminders ready to type a new one.
export function applyCommand(s: PillState, command: string, id?: string): PillState {
  const next = command_(s, command, id);
  return next === s ? s : { ...next, newReminder: command === "reminders" };
}

function command_(s: PillState, kind: string, id?: string): PillState {
  switch (kind) {
    case "ask":
    case "focus":
      return { ...s, route: kind === "ask" ? "ask" : s.route, newNote: false };
    case "notes":
      return { ...s, route: "notes", noteId: null, newNote: false };
    case "reminders":
      return { ...s, route: "reminders", newNote: false };
    case "saved":
      return { ...s, route: "saved", newNote: false };
    case "note":
      return id ? { ...s, route: "note", noteId: id, newNote: false } : s;
    default:
      return s;
  }
}

export function needsNewNote(kind: string): boolean {
  return kind === "newNote";
}

export interface NoteLite {
  id: string;
  title: string;
  body: string;
  isPinned?: boolean;
  createdAt?: string;
  updatedAt?: string;
  deletedAt?: string | null;
  archivedAt?: string | null;
  hasRichText?: boolean;
}

// The note's name in a list: its title, else its first line of text, else "New Note".
export function noteName(n: NoteLite): string {
  const title = n.title.trim();
  if (title) return title;
  const line = n.body.split("\n").map((l) => l.replace(/\uFFFC/g, "").trim()).find((l) => l);
  return line ?? "New Note";
}

// Live notes (not trashed, not archived), pinned first, then by the chosen order.
export function listedNotes(notes: NoteLite[], sort: string): NoteLite[] {
  const live = notes.filter((n) => !n.deletedAt && !n.archivedAt);
  const key = (n: NoteLite): string => (sort === "created" ? n.createdAt ?? "" : n.updatedAt ?? "");
  return [...live].sort((a, b) => {
    if (!!a.isPinned !== !!b.isPinned) return a.isPinned ? -1 : 1;
    if (sort === "title") return noteName(a).localeCompare(noteName(b));
    return key(b).localeCompare(key(a));
  });
}

export interface ReminderLite {
  id: string;
  title: string;
  dueAt?: string | null;
  completedAt?: string | null;
  deletedAt?: string | null;
}

// Open reminders, the ones with a time first by that time, then the rest.
export function listedReminders(list: ReminderLite[]): ReminderLite[] {
  const open = list.filter((r) => !r.completedAt && !r.deletedAt);
  return open.sort((a, b) => {
    if (!a.dueAt !== !b.dueAt) return a.dueAt ? -1 : 1;
    return (a.dueAt ?? "").localeCompare(b.dueAt ?? "");
  });
}

// The parts of a note's HTML the pill shows, in order.
export type Piece =
  | { kind: "text"; text: string }
  | { kind: "picture"; src: string; alt: string }
  | { kind: "file"; link: string; name: string };

// Reads pieces out of a parsed document body. Only data: pictures and "bl-file:" links pass;
// every other element gives its text.
export function piecesOf(root: Element): Piece[] {
  const out: Piece[] = [];
  for (const block of Array.from(root.children)) {
    const img = block.tagName === "IMG" ? block : block.querySelector("img");
    const a = block.tagName === "A" ? block : block.querySelector("a");
    const src = img?.getAttribute("src") ?? "";
    const href = a?.getAttribute("href") ?? "";
    if (img && /^data:image\/(png|jpeg);base64,/.test(src)) {
      out.push({ kind: "picture", src, alt: img.getAttribute("alt") ?? "" });
    } else if (a && href.startsWith("bl-file:")) {
      out.push({ kind: "file", link: href, name: (a.textContent ?? "").replace(/^📎\s*/u, "") });
    } else {
      const text = (block.textContent ?? "").trim();
      if (text) out.push({ kind: "text", text });
    }
  }
  return out;
}

// A note's typed text as the HTML the editor keeps: one escaped paragraph per line.
export function textToHtml(text: string): string {
  const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return text.split("\n").map((l) => (l ? `<p>${esc(l)}</p>` : "<p><br></p>")).join("");
}

// The short label of a reminder's time, in the page's locale.
export function dueLabel(iso: string | null | undefined, now: Date = new Date()): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  const sameDay = d.toDateString() === now.toDateString();
  const time = d.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  return sameDay ? time : `${d.toLocaleDateString(undefined, { month: "short", day: "numeric" })} ${time}`;
}
