// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import type { Editor } from "@tiptap/core";
import { NoteEditor, PENDING_NOTICE } from "./NoteEditor";
import { PART_CHARS } from "./saveInParts";
import { docHtml, docText } from "./noteSchema";
import { contentOf } from "./fakeContent";
import { undo } from "@tiptap/pm/history";
import type { Note } from "./model";
import { click, fakeNative, key, settle, typeInto, waitFor , pageRoot } from "../testing";


const ID = "0F8E1D2C-1111-4222-8333-444455556666";
const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// Notes as the native side writes them: a note edited on a Mac, a saved
// explanation, files dropped on the pill, and a note of the classic app.
const NOTES: [string, string][] = [
  [
    "checklist and picture",
    `<h2>Weekend plan</h2><p>Saturday: <b>Hawa Mahal</b> at 9.</p><ul class="checklist"><li data-done="true">Tickets</li></ul><p><img src="${PNG}" alt="" width="240"></p>`,
  ],
  [
    "saved explanation",
    `<p><img src="${PNG}" alt="Explanation"></p><p><a href="brisklet://explanation/${ID}"><b>▶&nbsp; Play this explanation</b></a></p><p><br></p>` +
      `<p><b>1. Fish &amp; &lt;chips&gt; &quot;now&quot;</b></p><p>Why it floats</p><p><br></p>` +
      `<p><span style="color: rgba(242, 239, 232, 0.56)">Asked: “why?” · in Safari</span></p>`,
  ],
  [
    "files dropped on the pill",
    `<p><a href="bl-file:${ID}/Q3%20report.pdf">📎 Q3 report &amp; notes.pdf</a></p><p><img src="${PNG}" alt="Picture"></p><p><br></p>`,
  ],
  [
    "classic app note",
    `<h1>Trip</h1><h3>Days</h3><ul class="checklist"><li data-done="true">Tickets</li><li>Sunscreen</li></ul><ul><li>Light</li></ul>` +
      `<ol start="3"><li>Hawa Mahal</li><li>Amber Fort</li></ol><ol><li>One</li></ol>` +
      `<p><s>old</s> <u>under</u> <i>it</i> <a href="mailto:a@example.com">mail</a> <a href="https://example.com/?a=1&amp;b=2">web</a></p>` +
      `<p>Line with <img src="${PNG}" alt="Picture"> inside</p><p>menu.pdf</p><p><br></p>`,
  ],
  [
    "pictures beside each other",
    `<p><img src="${PNG}" alt="a &amp; b" title="x" width="10" height="20"><img src="data:image/svg+xml,%3Csvg%3E&amp;%3C/svg%3E"> and <img src="${PNG}"></p>`,
  ],
];

function note(extra: Partial<Note> = {}): Note {
  return {
    id: ID,
    title: "Weekend plan",
    body: "Weekend plan\nSaturday",
    color: "yellow",
    isPinned: false,
    createdAt: "2025-01-01T00:00:00Z",
    updatedAt: "2025-01-01T00:00:00Z",
    hasRichText: true,
    ...extra,
  };
}

let root: HTMLElement;
pageRoot((r) => (root = r));

function show(n: Note, extra: Record<string, unknown> = {}) {
  render(
    h(NoteEditor, {
      note: n,
      folders: [],
      remoteTick: 0,
      discardWhenBlank: false,
      onChanged: () => {},
      onTrashed: () => {},
      onGone: () => {},
      ...extra,
    }),
    root,
  );
}

const bodyState = () => root.querySelector(".note-body")?.getAttribute("data-state");
const titleBox = () => root.querySelector<HTMLTextAreaElement>("textarea.note-title")!;
const editorOf = () => (root.querySelector(".ProseMirror") as unknown as { editor: Editor }).editor;
// Hands on the typing at once, as leaving the page does.
const flush = () => window.dispatchEvent(new Event("pagehide"));

describe("a note read and saved again", () => {
  it.each(NOTES)("keeps all of a %s when only the title changes", async (_name, html) => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");

    typeInto(titleBox(), "Weekend plan, again");
    flush();

    const saves = native.of("note_save");
    expect(saves).toHaveLength(1);
    expect(saves[0].args.title).toBe("Weekend plan, again");
    expect(saves[0].args.html).toBe(html);
  });

  it.each(NOTES)("keeps all of a %s around an edit of its text", async (_name, html) => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");

    editorOf().commands.insertContentAt(0, "<p>Added first</p>");
    flush();

    const saves = native.of("note_save");
    expect(saves).toHaveLength(1);
    expect(saves[0].args.html).toBe(`<p>Added first</p>${html}`);
  });

  it("writes the plain text with list marks, pictures as U+FFFC and empty lines kept", async () => {
    const native = fakeNative({ note_content: NOTES[0][1], note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    typeInto(titleBox(), "T");
    flush();
    expect(native.of("note_save")[0].args.text).toBe("Weekend plan\nSaturday: Hawa Mahal at 9.\n☑ Tickets\n\uFFFC");
  });

  it("ticks a checklist item in the saved HTML", async () => {
    const html = `<ul class="checklist"><li>Sunscreen</li></ul>`;
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    const box = root.querySelector<HTMLInputElement>("ul.checklist input[type=checkbox]")!;
    box.checked = true;
    box.dispatchEvent(new Event("change", { bubbles: true }));
    flush();
    expect(native.of("note_save")[0].args.html).toBe(`<ul class="checklist"><li data-done="true">Sunscreen</li></ul>`);
  });

  it("turns a line into a checklist from the toolbar", async () => {
    const native = fakeNative({ note_content: "<p>Milk</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.setTextSelection(2);
    click(root.querySelector('button[title="Checklist"]')!);
    flush();
    expect(native.of("note_save")[0].args.html).toBe('<ul class="checklist"><li>Milk</li></ul>');
    expect(native.of("note_save")[0].args.text).toBe("☐ Milk");
  });

  it("drops a script link but keeps its text", async () => {
    const native = fakeNative({ note_content: `<p><a href="javascript:alert(1)">x</a></p>`, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    typeInto(titleBox(), "T");
    flush();
    expect(native.of("note_save")[0].args.html).toBe("<p>x</p>");
  });
});

describe("links in a note", () => {
  const html = `<p><a href="bl-file:${ID}/a.pdf">📎 a.pdf</a> and <a href="brisklet://explanation/${ID}">play</a></p>`;

  it("open through the native side with Ctrl+click while editing, and a plain click only places the caret", async () => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_open_link: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    const [file, play] = Array.from(root.querySelectorAll(".ProseMirror a"));

    click(file);
    expect(native.of("note_open_link")).toHaveLength(0);

    click(file, { ctrlKey: true });
    click(play, { ctrlKey: true });
    expect(native.of("note_open_link").map((c) => c.args)).toEqual([
      { url: `bl-file:${ID}/a.pdf` },
      { url: `brisklet://explanation/${ID}` },
    ]);
  });

  it("open with a plain click when the note cannot be edited, and the refusal shows", async () => {
    const native = fakeNative({
      note_content: html,
      note_html_pending: false,
      note_open_link: () => {
        throw "That file is not in the note any more.";
      },
    });
    show(note({ deletedAt: "2025-02-01T00:00:00Z" }));
    await waitFor("the note to be read", () => bodyState() === "ready");
    const link = root.querySelector(".ProseMirror a")!;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(native.of("note_open_link")).toEqual([{ cmd: "note_open_link", args: { url: `bl-file:${ID}/a.pdf` } }]);
    await waitFor("the refusal", () => root.querySelector(".notes-error")?.textContent);
    expect(root.querySelector(".notes-error")!.textContent).toBe("That file is not in the note any more.");
  });
});

describe("a note whose formatted text is still on its way", () => {
  it("is asked about even when it is stored without formatted text, shows the notice and stays read-only", async () => {
    let arrived = false;
    const html = `<p><b>Formatted</b> text</p>`;
    const native = fakeNative({
      note_content: () => (arrived ? html : null),
      note_html_pending: () => !arrived,
      note_html_now: false,
      note_save: null,
      note_change: null,
    });
    show(note({ hasRichText: false, body: "Formatted text" }));
    await waitFor("the notice", () => bodyState() === "pending");

    expect(native.of("note_html_pending")).toEqual([{ cmd: "note_html_pending", args: { id: ID } }]);
    expect(root.querySelector(".note-notice")!.textContent).toBe(PENDING_NOTICE);
    expect(titleBox().readOnly).toBe(true);
    expect(editorOf().isEditable).toBe(false);
    expect(root.querySelector(".ProseMirror")!.textContent).toBe("Formatted text");
    // The page asks for the text at once.
    expect(native.of("note_html_now")).toEqual([{ cmd: "note_html_now", args: { id: ID } }]);

    // Whatever reaches the fields, nothing is saved or changed.
    typeInto(titleBox(), "Typed over");
    editorOf().commands.insertContent("typed");
    const pin = Array.from(root.querySelectorAll<HTMLButtonElement>(".note-toolbar button")).find((b) => b.textContent === "Pin")!;
    expect(pin.disabled).toBe(true);
    flush();
    expect(native.of("note_save")).toHaveLength(0);

    // The text comes ("note-html" makes the page read the note again).
    arrived = true;
    render(
      h(NoteEditor, {
        note: note({ hasRichText: true }),
        folders: [],
        remoteTick: 1,
        discardWhenBlank: false,
        onChanged: () => {},
        onTrashed: () => {},
        onGone: () => {},
      }),
      root,
    );
    await waitFor("the formatted text", () => bodyState() === "ready");
    expect(root.querySelector(".note-notice")).toBeNull();
    expect(titleBox().readOnly).toBe(false);
    typeInto(titleBox(), "Now editable");
    flush();
    expect(native.of("note_save").map((c) => c.args.html)).toEqual([html]);
  });

  it("reads the note again when the text is fetched at once", async () => {
    let arrived = false;
    fakeNative({
      note_content: () => (arrived ? "<p>Here</p>" : null),
      note_html_pending: () => !arrived,
      note_html_now: () => {
        arrived = true;
        return true;
      },
    });
    show(note({ hasRichText: false }));
    await waitFor("the fetched text", () => bodyState() === "ready" && root.querySelector(".ProseMirror")?.innerHTML.includes("Here"));
  });
});

describe("a save's reply", () => {
  // The reply to a save leaves out the body (a large note's is megabytes): the page's
  // note keeps the text that was sent, or what it had when only the title was saved.
  const withoutBody = (args: Record<string, unknown>) => {
    const { body: _body, ...rest } = { ...note(), title: String(args.title), updatedAt: "2025-01-02T00:00:00Z" };
    return rest;
  };
  it("leaves the page's note whole", async () => {
    const native = fakeNative({ note_content: "<p>Weekend plan</p>", note_html_pending: false, note_save: withoutBody });
    const changed: Note[] = [];
    show(note(), { onChanged: (n: Note) => changed.push(n) });
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.insertContentAt(0, "<p>Grüße aus Jaipur</p>");
    flush();
    await waitFor("the reply", () => changed.length === 1);
    expect(native.of("note_save")[0].args.brief).toBe(true);
    expect(changed[0].body).toBe("Grüße aus Jaipur\nWeekend plan");
    expect(changed[0].updatedAt).toBe("2025-01-02T00:00:00Z");
  });

  it("keeps the body the page had when only the title was saved, and whether it was only its start", async () => {
    fakeNative({ note_content: "<p>Weekend plan</p>", note_html_pending: false, note_save: withoutBody });
    const changed: Note[] = [];
    show(note({ body: "Weekend", cut: true }), { onChanged: (n: Note) => changed.push(n) });
    await waitFor("the note to be read", () => bodyState() === "ready");
    // Read, not edited: a save of the title alone sends its html and text too.
    typeInto(titleBox(), "Weekend plan, again");
    flush();
    await waitFor("the reply", () => changed.length === 1);
    expect(changed[0].title).toBe("Weekend plan, again");
    expect(changed[0].body).toBe("Weekend plan");
    expect(changed[0].cut).toBeUndefined();
  });
});

describe("the title", () => {
  it("takes the keyboard for a new note, and Return moves on to the text", async () => {
    fakeNative({ note_content: null, note_html_pending: false, note_save: null });
    show(note({ title: "", body: "", hasRichText: false }), { focusTitle: 1 });
    await waitFor("the title to take the keyboard", () => document.activeElement === titleBox());
    await waitFor("the note to be read", () => bodyState() === "ready");
    key(titleBox(), "Enter");
    await waitFor("the text to take the keyboard", () => document.activeElement === root.querySelector(".ProseMirror"));
  });

  it("turns a pasted line break into a space", async () => {
    const native = fakeNative({ note_content: "<p>x</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    typeInto(titleBox(), "Two\nlines");
    flush();
    expect(titleBox().value).toBe("Two lines");
    expect(native.of("note_save")[0].args.title).toBe("Two lines");
  });

  it.each([
    ["<p>שלום עולם</p>", "rtl"],
    ["<p>12 – مرحبا Grüße</p>", "rtl"],
    [`<p><img src="${PNG}"></p><p>3. Grüße מ</p>`, "ltr"],
    ["<p>2026</p>", "ltr"],
  ])("lays out %s by the direction of its first letter (%s)", async (html, dir) => {
    fakeNative({ note_content: html, note_html_pending: false });
    show(note({ title: "שלום" }));
    await waitFor("the note to be read", () => bodyState() === "ready");
    expect(titleBox().getAttribute("dir")).toBe("auto");
    expect(root.querySelector(".ProseMirror")!.getAttribute("dir")).toBe(dir);
  });

  it("turns with its first letter as it is typed", async () => {
    fakeNative({ note_content: "<p>Hello</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.insertContentAt(0, "<p>שלום</p>");
    expect(root.querySelector(".ProseMirror")!.getAttribute("dir")).toBe("rtl");
    flush();
  });
});

describe("a note of hundreds of kilobytes", () => {
  // Lines of our own spelling, Arabic among them, so the note reads back byte for byte.
  const html = Array.from({ length: 12000 }, (_, i) =>
    i % 10 === 0 ? `<h2>Part ${i}</h2>` : i % 3 === 0 ? `<p>سطر ${i} من اليمين</p>` : `<p>Line ${i}: Grüße aus Jaipur</p>`,
  ).join("");

  it("shows its first screen at once and saves all of it when it is left before the rest is in", async () => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    expect(editorOf().state.doc.childCount).toBeLessThan(12000);
    typeInto(titleBox(), "Long one");
    flush();
    const saves = native.of("note_save");
    expect(saves).toHaveLength(1);
    expect(saves[0].args.html).toBe(html);
    expect(String(saves[0].args.text).split("\n")).toHaveLength(12000);
  }, 60000);

  it("saves an edit of a note left before its parts were read a few a turn after it is left, and opened again reads it after that", async () => {
    const native = fakeNative({ note_content: () => saved ?? html, note_html_pending: false, note_save: (args: Record<string, unknown>) => ((saved = String(args.html)), null) });
    let saved: string | undefined;
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    await waitFor("the note's end", () => editorOf().state.doc.lastChild!.textContent === "Line 11999: Grüße aus Jaipur");
    editorOf().commands.insertContentAt(1, "Now ");
    render(null, root);
    // Nothing is read or saved while it is left.
    expect(native.of("note_save")).toHaveLength(0);
    show(note());
    await waitFor("the save", () => native.of("note_save").length === 1, 60000);
    expect(native.of("note_save")[0].args).toMatchObject({ html: html.replace("<h2>Part 0", "<h2>Now Part 0"), brief: true });
    expect(String(native.of("note_save")[0].args.text).split("\n")).toHaveLength(12000);
    // Opened again at once, the note is read once its save landed.
    await waitFor("the note again", () => bodyState() === "ready");
    expect(native.of("note_content")).toHaveLength(2);
    await waitFor("the note's start", () => editorOf().state.doc.firstChild!.textContent === "Now Part 0");
  }, 60000);

  it("saves an edit made while the rest goes in once all of it is in", async () => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.insertContentAt(1, "Now ");
    await waitFor("the save", () => native.of("note_save").length > 0, 60000);
    expect(native.of("note_save")[0].args.html).toBe(html.replace("<h2>Part 0", "<h2>Now Part 0"));
  }, 60000);
});

describe("a note of megabytes", () => {
  // An emoji whose halves would fall either side of the first cut of the formatted text.
  const html =
    `<p>${"a".repeat(PART_CHARS - 4)}😀 Grüße</p>` + Array.from({ length: 60 }, (_, i) => `<p>Line ${i} ${"b".repeat(9000)} سطر</p>`).join("");
  const joined = (parts: { args: Record<string, unknown> }[], field: string) =>
    parts.map((p) => p.args[field]).filter((piece) => piece !== undefined).join("");
  const endsOnHalf = (piece: unknown) => /[\uD800-\uDBFF]$/.test(String(piece));

  it.each([
    ["left", () => render(null, root)],
    ["on a page going away", flush],
  ])("is saved in parts whose joined text is the whole when it is %s", async (_how, leave) => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null, note_save_part: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    // Every line ends so: the last one is the note's end.
    await waitFor("the note's end", () => /^Line 59 b+ سطر$/.test(editorOf().state.doc.lastChild!.textContent), 60000);
    const text = docText(editorOf().state.doc);
    typeInto(titleBox(), "Long one");
    leave();
    await waitFor("the save", () => native.of("note_save").length === 1, 60000);
    const parts = native.of("note_save_part");
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.map((p) => p.args.part)).toEqual(parts.map((_, i) => i));
    expect(new Set(parts.map((p) => p.args.token)).size).toBe(1);
    // Compared as a yes or no: a difference of megabytes is no help to print.
    expect(joined(parts, "html") === html).toBe(true);
    expect(joined(parts, "text") === text).toBe(true);
    expect(text.length).toBeGreaterThan(PART_CHARS);
    for (const p of parts) {
      expect(String(p.args.html ?? p.args.text).length).toBeLessThanOrEqual(PART_CHARS);
      expect(endsOnHalf(p.args.html ?? p.args.text)).toBe(false);
    }
    // The last call asks for the save: the parts' token and count, and no text of its own.
    const last = native.of("note_save")[0].args;
    expect(last).toMatchObject({ id: ID, title: "Long one", token: parts[0].args.token, parts: parts.length, brief: true });
    expect(last.html).toBeUndefined();
    expect(last.text).toBeUndefined();
    expect(native.calls.findIndex((c) => c.cmd === "note_save")).toBeGreaterThan(native.calls.lastIndexOf(parts.at(-1)!));
  }, 120000);

  it("typed into, is saved from what it holds, its formatted and plain text written out on turns of their own", async () => {
    const native = fakeNative({ note_content: html, note_html_pending: false, note_save: null, note_save_part: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    await waitFor("the note's end", () => /^Line 59 b+ سطر$/.test(editorOf().state.doc.lastChild!.textContent), 60000);
    editorOf().commands.insertContentAt(1, "Now ");
    await waitFor("the save", () => native.of("note_save").length === 1, 60000);
    const doc = editorOf().state.doc;
    const parts = native.of("note_save_part");
    // Compared as a yes or no: a difference of megabytes is no help to print.
    expect(joined(parts, "html") === docHtml(doc)).toBe(true);
    expect(joined(parts, "text") === docText(doc)).toBe(true);
    expect(docText(doc).startsWith("Now a")).toBe(true);
  }, 120000);

  it("is read in parts and opens as it does read in one piece", async () => {
    const opened = async (native: ReturnType<typeof fakeNative>) => {
      show(note());
      await waitFor("the note to be read", () => bodyState() === "ready");
      await waitFor("the note's end", () => /^Line 59 b+ سطر$/.test(editorOf().state.doc.lastChild!.textContent), 60000);
      const ed = editorOf();
      const seen = { html: docHtml(ed.state.doc), text: docText(ed.state.doc), caret: ed.state.selection.toJSON(), undo: undo(ed.state) };
      render(null, root);
      return { seen, asked: native.of("note_content") };
    };
    const inParts = await opened(fakeNative({ note_content: contentOf(() => ({ html, token: "v1" })), note_html_pending: false }));
    const whole = await opened(fakeNative({ note_content: html, note_html_pending: false }));
    expect(inParts.asked.length).toBe(Math.ceil(html.length / PART_CHARS));
    expect(inParts.asked.slice(1).every((c) => c.args.token === "v1" && Number(c.args.from) > 0)).toBe(true);
    expect(whole.asked).toHaveLength(1);
    // Compared as a yes or no: a difference of megabytes is no help to print.
    expect(inParts.seen.html === html).toBe(true);
    expect(inParts.seen.html === whole.seen.html).toBe(true);
    expect(inParts.seen.text === whole.seen.text).toBe(true);
    expect(inParts.seen.caret).toEqual(whole.seen.caret);
    expect(inParts.seen.undo).toBe(false);
    expect(whole.seen.undo).toBe(false);
  }, 120000);
});

describe("a picture pasted or dropped into a note", () => {
  // What the web view's own paste of a copied picture gives: the file, and
  // markup that points at it by a "blob:" address that is gone after a restart.
  const pictureData = (files: unknown[], html = `<img src="blob:brisklet://localhost/6c1d">`) => ({
    files,
    types: ["Files", "text/html"],
    getData: (type: string) => (type === "text/html" ? html : ""),
  });
  const send = (type: "paste" | "drop", data: unknown) => {
    const e = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, type === "paste" ? "clipboardData" : "dataTransfer", { value: data });
    Object.assign(e, { clientX: 0, clientY: 0 });
    root.querySelector(".ProseMirror")!.dispatchEvent(e);
  };
  const png = () => new File([Uint8Array.from(atob(PNG.split(",")[1]), (c) => c.charCodeAt(0))], "shot.png", { type: "image/png" });

  it.each([
    { type: "paste", done: "pasted" },
    { type: "drop", done: "dropped" },
  ] as const)("is kept as a data URL when it is $done, and saved so", async ({ type }) => {
    const native = fakeNative({ note_content: "<p>Before</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.focus("end", { scrollIntoView: false });
    // This document lays nothing out: the place under the pointer is the end of the line.
    editorOf().view.posAtCoords = () => ({ pos: 7, inside: -1, affinity: 1 });
    send(type, pictureData([png()]));
    await waitFor("the picture", () => root.querySelector(".ProseMirror img:not(.ProseMirror-separator)"));
    flush();
    const html = native.of("note_save")[0].args.html as string;
    expect(html).toContain(`<img src="${PNG}">`);
    expect(html).not.toContain("blob:");
    expect(native.of("note_save")[0].args.text).toContain("\uFFFC");
  });

  it("is read from the clipboard when the web view's paste shows the page no data", async () => {
    const native = fakeNative({ note_content: "<p>Before</p>", note_html_pending: false, note_save: null });
    const item = { types: ["image/png"], getType: async () => png() };
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { read: async () => [item] } });
    try {
      show(note());
      await waitFor("the note to be read", () => bodyState() === "ready");
      editorOf().commands.focus("end", { scrollIntoView: false });
      send("paste", { files: [], types: [], getData: () => "" });
      await waitFor("the picture", () => root.querySelector(".ProseMirror img:not(.ProseMirror-separator)"));
      flush();
      expect(native.of("note_save")[0].args.html).toBe(`<p>Before<img src="${PNG}"></p>`);
    } finally {
      delete (navigator as { clipboard?: unknown }).clipboard;
    }
  });

  it("is refused with a sentence when the note could not hold it", async () => {
    const native = fakeNative({ note_content: "<p>Before</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.focus("end", { scrollIntoView: false });
    // 31 MB: as a data URL about 41.3 MB, over what a note holds.
    const big = { name: "huge.png", type: "image/png", size: 31 * 1024 * 1024 };
    send("paste", pictureData([big]));
    await waitFor("the sentence", () => root.querySelector(".notes-error")?.textContent);
    expect(root.querySelector(".notes-error")!.textContent).toBe(
      "This picture is too big to keep: a note holds at most 40 MB of pictures.",
    );
    expect(root.querySelector(".ProseMirror img:not(.ProseMirror-separator)")).toBeNull();
    flush();
    expect(native.of("note_save")).toHaveLength(0);
    // The save of what is typed next leaves the sentence in sight.
    editorOf().commands.insertContent("!");
    flush();
    await waitFor("the save", () => native.of("note_save").length === 1);
    await settle();
    expect(root.querySelector(".notes-error")?.textContent).toContain("too big");
  });

  it("leaves markup with pictures of its own to the ordinary paste", async () => {
    const native = fakeNative({ note_content: "<p>Before</p>", note_html_pending: false, note_save: null });
    show(note());
    await waitFor("the note to be read", () => bodyState() === "ready");
    editorOf().commands.focus("end", { scrollIntoView: false });
    send("paste", pictureData([png()], `<p>From a page <img src="${PNG}" alt="logo"></p>`));
    await waitFor("the picture", () => root.querySelector('.ProseMirror img[alt="logo"]'));
    flush();
    expect(native.of("note_save")[0].args.html).toContain(`<img src="${PNG}" alt="logo">`);
  });
});
