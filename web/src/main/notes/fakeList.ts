// Test support: the native side's list commands over a fixed set of notes, answered the
// way the native side sorts and pages them. Only the tests import this file.
import { notesInView, readNote, type View } from "./model";

type NoteJson = Record<string, unknown> & { id: string };

function viewOf(args: Record<string, unknown>): View {
  if (args.view === "folder") return { kind: "folder", id: String(args.folder) };
  return { kind: args.view as "all" | "archive" | "trash" };
}

/** One "notes_list" answer for `args` over `notes` (given as the store holds them). */
export function listReply(notes: readonly NoteJson[], args: Record<string, unknown>, folders: unknown[] = []) {
  const byId = new Map(notes.map((n) => [n.id, n]));
  const sorted = notesInView(notes.map((n) => readNote(n)!), viewOf(args));
  const offset = Number(args.offset);
  return {
    total: sorted.length,
    offset,
    rows: sorted.slice(offset, offset + Number(args.limit)).map((n) => byId.get(n.id)),
    folders,
  };
}

/** "notes_list" and "note_get" over `notes()`, read at each call. */
export function storeReplies(notes: () => readonly NoteJson[], folders: unknown[] = []) {
  return {
    notes_list: (args: Record<string, unknown>) => listReply(notes(), args, folders),
    note_get: (args: Record<string, unknown>) =>
      notes().find((n) => n.id.toLowerCase() === String(args.id).toLowerCase()) ?? null,
  };
}
