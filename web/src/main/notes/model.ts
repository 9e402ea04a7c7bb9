// The notes page's view of the store: reply reading, which notes a folder
// view shows and in what order, and what gets saved.

export interface Note {
  id: string;
  title: string;
  body: string;
  color: string;
  isPinned: boolean;
  createdAt: string;
  updatedAt: string;
  deletedAt?: string;
  folderID?: string;
  archivedAt?: string;
  hasRichText: boolean;
  /** The body is only its start (a row's, or the open note's before its content is read). */
  cut?: boolean;
}

export interface Folder {
  id: string;
  name: string;
}

export const COLORS = ["yellow", "green", "blue", "pink", "purple", "orange", "gray"] as const;

export type View = { kind: "all" } | { kind: "archive" } | { kind: "trash" } | { kind: "folder"; id: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const optText = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

/** One note of a reply, or nothing when the value has no id. */
export function readNote(v: unknown): Note | undefined {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return undefined;
  return {
    id: v.id,
    title: text(v.title),
    body: text(v.body),
    color: (COLORS as readonly string[]).includes(text(v.color)) ? text(v.color) : "yellow",
    isPinned: v.isPinned === true,
    createdAt: text(v.createdAt),
    updatedAt: text(v.updatedAt),
    deletedAt: optText(v.deletedAt),
    folderID: optText(v.folderID),
    archivedAt: optText(v.archivedAt),
    hasRichText: v.hasRichText === true,
    ...(v.cut === true ? { cut: true } : {}),
  };
}

/** The "notes_all" reply; anything unreadable in it is left out. */
export function readNotesAll(reply: unknown): { notes: Note[]; folders: Folder[] } {
  const r = isObject(reply) ? reply : {};
  const notes = (Array.isArray(r.notes) ? r.notes : []).map(readNote).filter((n): n is Note => n !== undefined);
  const folders: Folder[] = [];
  for (const f of Array.isArray(r.folders) ? r.folders : []) {
    if (isObject(f) && typeof f.id === "string" && f.id !== "" && f.deletedAt === undefined) {
      folders.push({ id: f.id, name: text(f.name) });
    }
  }
  return { notes, folders };
}

const sameId = (a: string | undefined, b: string) => a !== undefined && a.toLowerCase() === b.toLowerCase();

/** Whether a note belongs in a view: the Trash holds only trashed notes, the others never do. */
export function inView(note: Note, view: View): boolean {
  if (view.kind === "trash") return note.deletedAt !== undefined;
  if (note.deletedAt !== undefined) return false;
  if (view.kind === "archive") return note.archivedAt !== undefined;
  if (note.archivedAt !== undefined) return false;
  return view.kind === "all" || sameId(note.folderID, view.id);
}

/** The notes a view lists: pinned ones first, then the most recently changed. */
export function notesInView(notes: readonly Note[], view: View): Note[] {
  return notes
    .filter((n) => inView(n, view))
    .sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || compareDesc(a.updatedAt, b.updatedAt));
}

// The replies' times are all UTC with whole seconds and "Z", so they sort as text.
const compareDesc = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);

/** What the list shows for a note: its title, else its first line of text, else a stand-in. */
export function displayTitle(note: Pick<Note, "title" | "body">): string {
  const title = note.title.trim();
  if (title) return title;
  // A picture's place in the text (U+FFFC) shows as nothing. Only the lines up
  // to the first one with text are looked at: a note can have many thousands.
  for (let from = 0; from <= note.body.length; ) {
    const end = note.body.indexOf("\n", from);
    const stop = end < 0 ? note.body.length : end;
    const line = note.body.slice(from, stop).replace(/\uFFFC/g, "").trim();
    if (line) return line.slice(0, 80);
    from = stop + 1;
  }
  return "New note";
}

/**
 * A note made here with nothing in it yet. The editor writes U+FFFC into the
 * text for each picture it holds, so a note with one is not blank.
 */
export function isBlank(note: Pick<Note, "title" | "body" | "cut">): boolean {
  return note.title.trim() === "" && note.body.trim() === "" && !note.cut;
}

/** A short preview of the body under the title in the list. */
export function preview(note: Pick<Note, "title" | "body">): string {
  const title = note.title.trim();
  // Only as much of the body as the preview can show is looked at: a note can
  // hold megabytes, and the list is drawn again at every change.
  let body = "";
  for (let take = 4096; ; take *= 4) {
    body = note.body.slice(0, take).replace(/\uFFFC/g, "").replace(/\s+/g, " ").trim();
    if (take >= note.body.length || body.length > title.length + 121) break;
  }
  const rest = title && body.startsWith(title) ? body.slice(title.length).trim() : body;
  return rest.slice(0, 120);
}

// A document the editor reads without any HTML parsing: one paragraph per line.
export interface DocJson {
  type: "doc";
  content: { type: "paragraph"; content?: { type: "text"; text: string }[] }[];
}

/** The editor document of a note that only has plain text. */
export function plainTextDoc(body: string): DocJson {
  const lines = body.replace(/\r\n?/g, "\n").split("\n");
  return {
    type: "doc",
    content: lines.map((line) => (line === "" ? { type: "paragraph" } : { type: "paragraph", content: [{ type: "text", text: line }] })),
  };
}

/** The arguments of "note_save": the body only once it was loaded, so that an unloaded body is never blanked. */
export function saveArgs(id: string, title: string, body?: { html: string; text: string }): Record<string, string> {
  return body ? { id, title, html: body.html, text: body.text } : { id, title };
}

/** Puts a changed note into the list in place of its old copy (or at the end). */
export function replaceNote(notes: readonly Note[], note: Note): Note[] {
  const i = notes.findIndex((n) => sameId(n.id, note.id));
  if (i < 0) return [...notes, note];
  const next = notes.slice();
  next[i] = note;
  return next;
}

/** The folder a view stands for, for new notes made while it is shown. */
export function folderOf(view: View): string | undefined {
  return view.kind === "folder" ? view.id : undefined;
}
