// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { NotesPage } from "./NotesPage";
import { connect } from "../connect";
import { byText, click, fakeNative, key, settle, typeInto, waitFor , pageRoot } from "../testing";


const N1 = "11111111-1111-4111-8111-111111111111";
const N2 = "22222222-2222-4222-8222-222222222222";

const noteJson = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: "",
  body: "",
  color: "yellow",
  isPinned: false,
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
  revision: 1,
  hasRichText: false,
  attachmentNames: [],
  ...extra,
});

let root: HTMLElement;
pageRoot((r) => (root = r));

const titleBox = () => root.querySelector<HTMLTextAreaElement>("textarea.note-title");

describe("a new note", () => {
  it("gives its title the keyboard, and pressing the button again makes no second empty note", async () => {
    const made = [N1, N2];
    const native = fakeNative({
      notes_all: { notes: [], folders: [] },
      note_create: () => noteJson(made.shift()!),
      note_content: null,
      note_html_pending: false,
      note_discard_if_empty: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_all").length > 0);
    await settle();
    const button = byText(root, "button", "New note");
    // A space held on the button: several clicks before the first answer.
    click(button);
    click(button);
    await waitFor("the new note's title to take the keyboard", () => document.activeElement === titleBox());
    click(button);
    await settle();
    expect(native.of("note_create")).toHaveLength(1);
    expect(document.activeElement).toBe(titleBox());
  });
});

describe("a note made while the list is on its way", () => {
  it("stays in the list when that list comes without it", async () => {
    let answer: (v: unknown) => void = () => {};
    const native = fakeNative({
      notes_all: () => new Promise((r) => (answer = r)),
      note_create: () => noteJson(N1, { title: "Fresh" }),
      note_content: null,
      note_html_pending: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the list to be asked for", () => native.of("notes_all").length > 0);
    click(byText(root, "button", "New note"));
    await waitFor("the new note in the list", () => root.querySelector(".note-item"));
    answer({ notes: [], folders: [] });
    await settle();
    expect(root.querySelectorAll(".note-item")).toHaveLength(1);
  });
});

describe("folders", () => {
  it("focuses the name box every time it opens, and Escape cancels", async () => {
    const native = fakeNative({ notes_all: { notes: [], folders: [] }, folder_create: null });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_all").length > 0);
    await settle();
    for (let round = 0; round < 2; round++) {
      click(byText(root, "button", "New folder"));
      const box = await waitFor("the name box to take the keyboard", () => {
        const el = root.querySelector<HTMLInputElement>('input[aria-label="Folder name"]');
        return el && document.activeElement === el ? el : undefined;
      });
      typeInto(box, "Work");
      key(box, "Escape");
      await settle();
      expect(root.querySelector('input[aria-label="Folder name"]')).toBeNull();
    }
    expect(native.of("folder_create")).toHaveLength(0);
  });
});

describe("the Trash", () => {
  it("offers Undo after a note is moved there", async () => {
    const live = noteJson(N1, { title: "Groceries" });
    const native = fakeNative({
      notes_all: { notes: [live], folders: [] },
      note_content: null,
      note_html_pending: false,
      note_change: (args: Record<string, unknown>) => noteJson(N1, { title: "Groceries", ...((args.change as { trashed: boolean }).trashed ? { deletedAt: "2025-02-01T00:00:00Z" } : {}) }),
    });
    render(h(NotesPage, {}), root);
    await waitFor("the list", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the editor", () => root.querySelector('.note-body[data-state="ready"]'));
    click(byText(root, "button", "Move to Trash"));
    const undo = await waitFor("Undo", () => Array.from(root.querySelectorAll("button")).find((b) => b.textContent === "Undo"));
    click(undo);
    await waitFor("the note back", () => native.of("note_change").length === 2);
    expect(native.of("note_change").map((c) => c.args)).toEqual([
      { id: N1, change: { trashed: true } },
      { id: N1, change: { trashed: false } },
    ]);
  });

  it("asks before emptying it", async () => {
    const native = fakeNative({
      notes_all: { notes: [noteJson(N1, { deletedAt: "2025-02-01T00:00:00Z" })], folders: [] },
      notes_empty_trash: 1,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_all").length > 0);
    await settle();
    click(byText(root, "button", "Trash"));
    await settle();
    click(byText(root, "button", "Empty Trash"));
    await settle();
    expect(native.of("notes_empty_trash")).toHaveLength(0);
    click(byText(root, "button", "Delete 1 note for good?"));
    await settle();
    expect(native.of("notes_empty_trash")).toHaveLength(1);
  });
});

describe("events", () => {
  it("reads the open note again when its formatted text arrives", async () => {
    let arrived = false;
    const native = fakeNative({
      notes_all: { notes: [noteJson(N1, { title: "Synced", body: "plain" })], folders: [] },
      note_content: () => (arrived ? "<p><b>rich</b></p>" : null),
      note_html_pending: () => !arrived,
      note_html_now: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the list", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the notice", () => root.querySelector('.note-body[data-state="pending"]'));
    await waitFor("the page to listen for note-html", () => native.listening("note-html"));
    arrived = true;
    native.emit("note-html", N1);
    await waitFor("the formatted text", () => root.querySelector('.note-body[data-state="ready"] strong'));
  });

  it("shows a link failure that comes later as an event", async () => {
    const native = fakeNative({
      notes_all: { notes: [noteJson(N1)], folders: [] },
      note_content: null,
      note_html_pending: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the list", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the page to listen for notes-error", () => native.listening("notes-error"));
    native.emit("notes-error", "This explanation was saved on another computer. Turn sync on to play it here.");
    await waitFor("the message", () =>
      root.querySelector(".notes-error")?.textContent === "This explanation was saved on another computer. Turn sync on to play it here.",
    );
  });
});

describe("Close (Ctrl+W) in the notes view", () => {
  it("closes the open note first, and the window only when no note is open", async () => {
    const native = fakeNative({
      notes_all: { notes: [noteJson(N1, { title: "Grüße" })], folders: [] },
      note_content: null,
      note_html_pending: false,
      shortcuts_list: [],
      "plugin:window|close": null,
    });
    const disconnect = connect(() => {});
    render(h(NotesPage, {}), root);
    await waitFor("the note in the list", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the note to open", () => titleBox());
    await waitFor("the page to hear Close", () => native.listening("menu-close"));

    native.emit("menu-close", null);
    await settle();
    expect(titleBox()).toBeNull();
    expect(native.of("plugin:window|close")).toHaveLength(0);

    native.emit("menu-close", null);
    await settle();
    expect(native.of("plugin:window|close")).toHaveLength(1);

    // A notes view that is gone takes nothing any more.
    render(null, root);
    native.emit("menu-close", null);
    await settle();
    expect(native.of("plugin:window|close")).toHaveLength(2);
    disconnect();
  });
});
