// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { NotesPage } from "./NotesPage";
import { connect } from "../connect";
import { byText, click, fakeNative, key, later, settle, typeInto, waitFor , pageRoot } from "../testing";
import { listReply, storeReplies } from "./fakeList";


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
      ...storeReplies(() => []),
      note_create: () => noteJson(made.shift()!),
      note_content: null,
      note_html_pending: false,
      note_discard_if_empty: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_list").length > 0);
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
  it("stays in the list when the list read before it comes last", async () => {
    const store: ReturnType<typeof noteJson>[] = [];
    const answers: { args: Record<string, unknown>; done: (v: unknown) => void }[] = [];
    const native = fakeNative({
      notes_list: (args: Record<string, unknown>) => {
        const wait = later<unknown>();
        answers.push({ args, done: wait.resolve });
        return wait.promise;
      },
      note_get: null,
      note_create: () => {
        const made = noteJson(N1, { title: "Fresh" });
        store.push(made);
        return made;
      },
      note_content: null,
      note_html_pending: false,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the list to be asked for", () => answers.length === 1);
    const before = { ...answers[0], notes: [] as ReturnType<typeof noteJson>[] };
    click(byText(root, "button", "New note"));
    await waitFor("the list to be asked for again", () => answers.length === 2);
    answers[1].done(listReply(store, answers[1].args));
    await waitFor("the new note in the list", () => root.querySelector(".note-item"));
    before.done(listReply(before.notes, before.args));
    await settle();
    expect(root.querySelectorAll(".note-item")).toHaveLength(1);
    expect(native.of("note_create")).toHaveLength(1);
  });
});

describe("the list of a large store", () => {
  const many = Array.from({ length: 5000 }, (_, i) =>
    noteJson(`${String(i).padStart(8, "0")}-1111-4111-8111-111111111111`, {
      title: `Note ${i}`,
      updatedAt: new Date(Date.UTC(2025, 0, 1) + i * 1000).toISOString().replace(/\.\d+Z$/, "Z"),
    }),
  );

  it("says it is loading, never that there are no notes, until the rows come", async () => {
    const first = later<unknown>();
    const native = fakeNative({ notes_list: () => first.promise, note_get: null });
    render(h(NotesPage, {}), root);
    await waitFor("the list to be asked for", () => native.of("notes_list").length > 0);
    await settle();
    expect(root.querySelector(".notes-loading")?.textContent).toBe("Loading notes…");
    expect(root.textContent).not.toContain("No notes here.");
    first.resolve(listReply(many, native.of("notes_list")[0].args));
    await waitFor("the rows", () => root.querySelector(".note-item"));
    expect(root.querySelector(".notes-loading")).toBeNull();
    expect(root.textContent).not.toContain("No notes here.");
  });

  it("asks for one page and draws only the rows on the screen, newest first", async () => {
    const native = fakeNative({ ...storeReplies(() => many) });
    render(h(NotesPage, {}), root);
    await waitFor("the rows", () => root.querySelector(".note-item"));
    await settle();
    expect(native.of("notes_list").map((c) => c.args)).toEqual([{ view: "all", offset: 0, limit: 100 }]);
    const drawn = root.querySelectorAll(".note-item");
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn[0].textContent).toContain("Note 4999");
    // The box is as tall as every row, so that the scroll bar stands for the whole list.
    expect(parseFloat(root.querySelector<HTMLElement>(".note-rows")!.style.height)).toBeGreaterThan(5000 * 40);
  });

  it("reads the open note in full when it is picked", async () => {
    const long = noteJson(N2, { title: "Long", body: "x".repeat(5000) });
    const native = fakeNative({
      notes_list: (args: Record<string, unknown>) => {
        const page = listReply([long], args);
        return { ...page, rows: page.rows.map((n) => ({ ...n, body: "x".repeat(600), cut: true })) };
      },
      // "brief" answers the body as a row has it.
      note_get: (args: Record<string, unknown>) => (args.brief ? { ...long, body: "x".repeat(600), cut: true } : long),
      note_content: null,
      note_html_pending: false,
      note_discard_if_empty: false,
      note_explanation: null,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the rows", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the editor", () => root.querySelector('.note-body[data-state="ready"]'));
    // A note without formatted text: its start, then (no content) the whole of it.
    expect(native.of("note_get").map((c) => c.args)).toEqual([{ id: N2, brief: true }, { id: N2 }]);
    expect(root.querySelector(".note-body")?.textContent).toBe("x".repeat(5000));
  });

  it("reads a large note's text once when it is opened, from its content", async () => {
    // The note itself comes with its body cut: the whole text comes once, with its content.
    const body = "Grüße aus Jaipur\n" + "x".repeat(5000);
    const large = noteJson(N2, { title: "Jaipur", body, hasRichText: true });
    const native = fakeNative({
      notes_list: (args: Record<string, unknown>) => {
        const page = listReply([large], args);
        return { ...page, rows: page.rows.map((n) => ({ ...n, body: body.slice(0, 600), cut: true })) };
      },
      note_get: (args: Record<string, unknown>) => (args.brief ? { ...large, body: body.slice(0, 600), cut: true } : large),
      note_content: "<p>Grüße aus Jaipur</p><p>" + "x".repeat(5000) + "</p>",
      note_html_pending: false,
      note_discard_if_empty: false,
      note_explanation: null,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the rows", () => root.querySelector(".note-item"));
    click(root.querySelector(".note-item")!);
    await waitFor("the editor", () => root.querySelector('.note-body[data-state="ready"]'));
    await settle();
    expect(native.of("note_get").map((c) => c.args)).toEqual([{ id: N2, brief: true }]);
    expect(native.of("note_content")).toHaveLength(1);
    expect(root.querySelector(".note-body")?.textContent).toBe("Grüße aus Jaipur" + "x".repeat(5000));
  });
});

describe("folders", () => {
  it("focuses the name box every time it opens, and Escape cancels", async () => {
    const native = fakeNative({ ...storeReplies(() => []), folder_create: null });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_list").length > 0);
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
      ...storeReplies(() => [live]),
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
      ...storeReplies(() => [noteJson(N1, { deletedAt: "2025-02-01T00:00:00Z" })]),
      notes_empty_trash: 1,
    });
    render(h(NotesPage, {}), root);
    await waitFor("the notes to be read", () => native.of("notes_list").length > 0);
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
      ...storeReplies(() => [noteJson(N1, { title: "Synced", body: "plain" })]),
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
      ...storeReplies(() => [noteJson(N1)]),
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
    const notes = [noteJson(N1, { title: "Grüße" })];
    const native = fakeNative({
      ...storeReplies(() => notes),
      note_content: null,
      note_html_pending: false,
      note_discard_if_empty: false,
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
