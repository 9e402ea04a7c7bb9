// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  applyCommand, initialState, listedNotes, listedReminders, needsNewNote, noteName, parseRoute,
  piecesOf, textToHtml, type NoteLite,
} from "./model";

const note = (over: Partial<NoteLite>): NoteLite => ({ id: "n", title: "", body: "", ...over });

describe("pill commands", () => {
  it("opens the view each command names", () => {
    const s = { ...initialState(), route: "reminders" as const };
    expect(applyCommand(s, "ask").route).toBe("ask");
    expect(applyCommand(s, "notes").route).toBe("notes");
    expect(applyCommand(s, "focus").route).toBe("reminders");
    expect(applyCommand(s, "note", "N1")).toMatchObject({ route: "note", noteId: "N1" });
    expect(applyCommand(s, "note")).toBe(s);
    expect(applyCommand(s, "unknown")).toBe(s);
    expect(needsNewNote("newNote")).toBe(true);
    // New Reminder opens the reminders ready to add one; other commands do not.
    expect(applyCommand(s, "reminders").newReminder).toBe(true);
    expect(applyCommand({ ...s, newReminder: true }, "notes").newReminder).toBe(false);
    expect(parseRoute("saved")).toBe("saved");
    expect(parseRoute("note")).toBe("ask");
    expect(parseRoute(3)).toBe("ask");
  });
});

describe("pill lists", () => {
  it("names notes by title, first line, or New Note", () => {
    expect(noteName(note({ title: "  Trip ", body: "x" }))).toBe("Trip");
    expect(noteName(note({ body: "\uFFFC\n\nCafé notes\nmore" }))).toBe("Café notes");
    expect(noteName(note({ body: " \n" }))).toBe("New Note");
  });

  it("lists live notes pinned first, then by the sort", () => {
    const list = [
      note({ id: "a", title: "b", updatedAt: "2026-01-02", createdAt: "2026-01-01" }),
      note({ id: "b", title: "a", updatedAt: "2026-01-01", createdAt: "2026-01-03" }),
      note({ id: "c", title: "z", isPinned: true, updatedAt: "2025-01-01" }),
      note({ id: "d", title: "gone", deletedAt: "2026-01-05" }),
      note({ id: "e", title: "old", archivedAt: "2026-01-05" }),
    ];
    expect(listedNotes(list, "edited").map((n) => n.id)).toEqual(["c", "a", "b"]);
    expect(listedNotes(list, "created").map((n) => n.id)).toEqual(["c", "b", "a"]);
    expect(listedNotes(list, "title").map((n) => n.id)).toEqual(["c", "b", "a"]);
  });

  it("lists open reminders with a time first", () => {
    const list = [
      { id: "1", title: "no time" },
      { id: "2", title: "late", dueAt: "2026-05-02T10:00:00Z" },
      { id: "3", title: "done", dueAt: "2026-05-01T10:00:00Z", completedAt: "2026-05-01T11:00:00Z" },
      { id: "4", title: "early", dueAt: "2026-05-01T09:00:00Z" },
    ];
    expect(listedReminders(list).map((r) => r.id)).toEqual(["4", "2", "1"]);
  });
});

describe("note pieces", () => {
  const body = (html: string) => new DOMParser().parseFromString(html, "text/html").body;

  it("keeps text, data pictures and file links, and nothing that runs", () => {
    const pieces = piecesOf(body(
      '<p><img src="data:image/png;base64,AAAA" alt="a &amp; b.png"></p>' +
      '<p><a href="bl-file:ID/100%25.txt">📎 100%.txt</a></p>' +
      '<p><img src="https://example.com/x.png"></p>' +
      '<p><a href="javascript:alert(1)">bad</a></p><script>alert(1)</script><p><br></p>',
    ));
    expect(pieces).toEqual([
      { kind: "picture", src: "data:image/png;base64,AAAA", alt: "a & b.png" },
      { kind: "file", link: "bl-file:ID/100%25.txt", name: "100%.txt" },
      { kind: "text", text: "bad" },
      { kind: "text", text: "alert(1)" },
    ]);
  });

  it("writes typed text as escaped paragraphs", () => {
    expect(textToHtml("a<b\n\nc")).toBe("<p>a&lt;b</p><p><br></p><p>c</p>");
  });
});
