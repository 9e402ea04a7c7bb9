import { describe, expect, it } from "vitest";
import { displayTitle, inView, isBlank, notesInView, plainTextDoc, preview, readNotesAll, replaceNote, saveArgs, type Note } from "./model";

const F1 = "11111111-1111-4111-8111-111111111111";

function note(id: string, extra: Partial<Note> = {}): Note {
  return {
    id,
    title: id,
    body: "",
    color: "yellow",
    isPinned: false,
    createdAt: "2025-01-01T00:00:00Z",
    updatedAt: "2025-01-01T00:00:00Z",
    hasRichText: false,
    ...extra,
  };
}

describe("readNotesAll", () => {
  it("keeps readable notes and live folders, and defaults odd fields", () => {
    const all = readNotesAll({
      notes: [
        { id: "A", title: "t", body: "b", color: "teal", isPinned: true, folderID: F1, hasRichText: true, attachmentNames: [] },
        { title: "no id" },
        null,
      ],
      folders: [{ id: F1, name: "Work" }, { id: "F2", name: "Old", deletedAt: "2025-01-01T00:00:00Z" }, { name: "x" }],
    });
    expect(all.notes).toHaveLength(1);
    expect(all.notes[0]).toMatchObject({ id: "A", color: "yellow", isPinned: true, folderID: F1, hasRichText: true });
    expect(all.folders).toEqual([{ id: F1, name: "Work" }]);
  });

  it.each([null, "x", [], { notes: 3 }])("reads %j as nothing", (reply) => {
    expect(readNotesAll(reply)).toEqual({ notes: [], folders: [] });
  });
});

describe("views", () => {
  const live = note("live");
  const inFolder = note("inFolder", { folderID: F1.toUpperCase() });
  const archived = note("archived", { archivedAt: "2025-01-02T00:00:00Z" });
  const trashed = note("trashed", { deletedAt: "2025-01-02T00:00:00Z", folderID: F1 });
  const cases: [string, Parameters<typeof inView>[1], string[]][] = [
    ["all", { kind: "all" }, ["live", "inFolder"]],
    ["folder (ids compared without case)", { kind: "folder", id: F1.toLowerCase() }, ["inFolder"]],
    ["archive", { kind: "archive" }, ["archived"]],
    ["trash", { kind: "trash" }, ["trashed"]],
  ];
  it.each(cases)("%s lists only its notes", (_, view, ids) => {
    expect([live, inFolder, archived, trashed].filter((n) => inView(n, view)).map((n) => n.id)).toEqual(ids);
  });

  it("lists pinned notes first, then the latest change first", () => {
    const list = [
      note("old", { updatedAt: "2025-01-01T00:00:00Z" }),
      note("new", { updatedAt: "2025-03-01T00:00:00Z" }),
      note("pinnedOld", { isPinned: true, updatedAt: "2024-01-01T00:00:00Z" }),
      note("mid", { updatedAt: "2025-02-01T00:00:00Z" }),
    ];
    expect(notesInView(list, { kind: "all" }).map((n) => n.id)).toEqual(["pinnedOld", "new", "mid", "old"]);
  });
});

describe("titles and previews", () => {
  it.each([
    [{ title: "  Plan ", body: "x" }, "Plan"],
    [{ title: " ", body: "\n\n  first line \nsecond" }, "first line"],
    [{ title: "", body: "  \n" }, "New note"],
  ])("title of %j is %s", (n, t) => expect(displayTitle(n)).toBe(t));

  it.each([
    [{ title: "", body: "\uFFFC" }, "New note", false],
    [{ title: "", body: " \uFFFC\n\uFFFC Hawa Mahal " }, "Hawa Mahal", false],
    [{ title: " ", body: " \n " }, "New note", true],
  ])("a note of pictures: %j is listed as %s, blank: %s", (n, t, blank) => {
    expect(displayTitle(n)).toBe(t);
    expect(isBlank(n)).toBe(blank);
  });

  it("leaves out a title the body repeats, object characters and extra space", () => {
    expect(preview({ title: "Plan", body: "Plan\n\nbuy \uFFFC milk" })).toBe("buy milk");
    expect(preview({ title: "Other", body: "a\n b" })).toBe("a b");
  });
});

describe("plainTextDoc", () => {
  it("turns each line into a paragraph, taking markup as plain text", () => {
    expect(plainTextDoc("a <b>\r\n\nc")).toEqual({
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: "a <b>" }] },
        { type: "paragraph" },
        { type: "paragraph", content: [{ type: "text", text: "c" }] },
      ],
    });
  });
});

describe("saving", () => {
  it("sends the body only once it was loaded", () => {
    expect(saveArgs("N", "T")).toEqual({ id: "N", title: "T" });
    expect(saveArgs("N", "T", { html: "<p>x</p>", text: "x" })).toEqual({ id: "N", title: "T", html: "<p>x</p>", text: "x" });
  });

  it("replaces a note in place, matching ids without case, or adds it", () => {
    const list = [note("A1"), note("b2")];
    expect(replaceNote(list, note("B2", { title: "new" })).map((n) => n.title)).toEqual(["A1", "new"]);
    expect(replaceNote(list, note("C3")).map((n) => n.id)).toEqual(["A1", "b2", "C3"]);
    expect(list.map((n) => n.title)).toEqual(["A1", "b2"]);
  });
});
