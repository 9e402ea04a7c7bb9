import { afterEach, describe, expect, it } from "vitest";
import type { NativeBridge } from "../../bridge";
import {
  agoText,
  answerPreviousUnsent,
  progress,
  readPreviousUnsent,
  readSyncStatus,
  statusLine,
  type SyncStatus,
} from "./syncStatus";

const base: SyncStatus = {
  on: true,
  running: false,
  first: false,
  notesTotal: 0,
  notesDone: 0,
  syncedAt: null,
  error: null,
};

describe("readSyncStatus", () => {
  it("reads the native object and caps the progress at the total", () => {
    expect(
      readSyncStatus({ on: true, running: true, first: true, notesTotal: 10, notesDone: 12, syncedAt: 5, error: null }),
    ).toEqual({ on: true, running: true, first: true, notesTotal: 10, notesDone: 10, syncedAt: 5, error: null });
    expect(readSyncStatus({ running: true })).toBeNull();
    expect(readSyncStatus(null)).toBeNull();
  });
  it("reads the question about the previous account only when something is unsent", () => {
    expect(readPreviousUnsent({ unsent: 2, what: "2 notes" })).toEqual({ unsent: 2, what: "2 notes" });
    expect(readPreviousUnsent({ unsent: 0, what: "" })).toBeNull();
  });
});

describe("statusLine", () => {
  const now = 1_700_000_000_000;
  it.each([
    [{ ...base, on: false }, "Sync is off while you are signed out."],
    [{ ...base, running: true, notesTotal: 10, notesDone: 7 }, "Syncing notes… 7 of 10"],
    [{ ...base, running: true, first: true }, "Syncing your library for the first time…"],
    [{ ...base, error: "Couldn't reach brisklet's server." }, "Couldn't reach brisklet's server."],
    [{ ...base, syncedAt: now - 5 * 60_000 }, "Synced 5 minutes ago"],
    [base, "Not synced yet."],
  ])("%o", (status, line) => expect(statusLine(status, now)).toBe(line));

  it("shows progress only while notes come in", () => {
    expect(progress({ ...base, running: true, notesTotal: 4, notesDone: 1 })).toBe(0.25);
    expect(progress({ ...base, notesTotal: 4, notesDone: 1 })).toBeNull();
    expect(agoText(now - 30_000, now)).toBe("just now");
    expect(agoText(now - 3_600_000, now)).toBe("1 hour ago");
  });
});

describe("answerPreviousUnsent", () => {
  afterEach(() => {
    delete globalThis.__BRISKLET__;
  });
  it("sends the answer as the command the main window is granted, with its one argument", async () => {
    const calls: { cmd: string; args: unknown }[] = [];
    globalThis.__BRISKLET__ = {
      handlers: {},
      dispatch() {},
      invoke(cmd, args) {
        calls.push({ cmd, args });
        return Promise.resolve(null);
      },
    } satisfies NativeBridge;
    await answerPreviousUnsent(true);
    await answerPreviousUnsent(false);
    expect(calls).toEqual([
      { cmd: "sync_previous_items", args: { send: true } },
      { cmd: "sync_previous_items", args: { send: false } },
    ]);
  });
});
