// The sync status as the native side sends it ("sync_status" and "sync-changed"), the
// line the account page shows for it, and the answer about the previous account's items.
import { invoke } from "../../bridge";

export interface SyncStatus {
  on: boolean;
  running: boolean;
  first: boolean;
  notesTotal: number;
  notesDone: number;
  syncedAt: number | null;
  error: string | null;
}

export interface PreviousUnsent {
  unsent: number;
  what: string;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

/** The status from a reply or an event payload; null when it is not one. */
export function readSyncStatus(value: unknown): SyncStatus | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.on !== "boolean") return null;
  const total = count(v.notesTotal);
  return {
    on: v.on,
    running: v.running === true,
    first: v.first === true,
    notesTotal: total,
    notesDone: Math.min(count(v.notesDone), total),
    syncedAt: typeof v.syncedAt === "number" ? v.syncedAt : null,
    error: typeof v.error === "string" ? v.error : null,
  };
}

export function readPreviousUnsent(value: unknown): PreviousUnsent | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  const unsent = count(v.unsent);
  if (unsent === 0) return null;
  return { unsent, what: typeof v.what === "string" ? v.what : "" };
}

/**
 * The same question read from the native side, for a page that loads after the
 * event went out: null when nothing waits for an answer.
 */
export function previousUnsentNow(): Promise<PreviousUnsent | null> {
  return invoke("sync_previous_unsent").then(readPreviousUnsent);
}

/** The user's answer to "sync-previous-unsent": true sends the items to this account. */
export function answerPreviousUnsent(send: boolean): Promise<unknown> {
  return invoke("sync_previous_items", { send });
}

/** "just now", "5 minutes ago", "3 hours ago", or the date. */
export function agoText(then: number, now: number): string {
  const minutes = Math.floor((now - then) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return minutes === 1 ? "1 minute ago" : `${minutes} minutes ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return hours === 1 ? "1 hour ago" : `${hours} hours ago`;
  return new Date(then).toLocaleDateString();
}

/** The one line shown for the status. */
export function statusLine(s: SyncStatus, now: number): string {
  if (!s.on) return "Sync is off while you are signed out.";
  if (s.running) {
    if (s.notesTotal > 0) return `Syncing notes… ${s.notesDone} of ${s.notesTotal}`;
    return s.first ? "Syncing your library for the first time…" : "Syncing…";
  }
  if (s.error) return s.error;
  if (s.syncedAt !== null) return `Synced ${agoText(s.syncedAt, now)}`;
  return "Not synced yet.";
}

/** 0 to 1 while notes come in, null when there is nothing to measure. */
export function progress(s: SyncStatus): number | null {
  if (!s.running || s.notesTotal === 0) return null;
  return s.notesDone / s.notesTotal;
}
