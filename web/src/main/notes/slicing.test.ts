// @vitest-environment jsdom
import { Editor } from "@tiptap/core";
import { closeHistory, undo } from "@tiptap/pm/history";
import { afterEach, describe, expect, it, vi } from "vitest";
import { blockHtmlByDom, docHtml, noteContent, noteExtensions, noteHtml, noteText } from "./noteSchema";
import { Extension } from "@tiptap/core";
import { NodeSelection, Plugin } from "@tiptap/pm/state";
import { CHUNK, OPEN_SLICED_FROM, UnreadBlocks, chunkContent, plainLines, PASTE_SLICED_FROM, finishSlices, holdsUnread, nextCut, nextTextCut, openInSlices, readRest, slicing, unfolded, warmPaste } from "./slicing";

const PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// Every kind of block and mark a note holds, Arabic and Hebrew lines among
// them, repeated until the note is past the size that is opened in slices.
function bigNote(): string {
  const kinds = [
    (i: number) => `<h2>Day ${i}</h2>`,
    (i: number) => `<p>Line ${i}: <b>Hawa Mahal</b> at nine, <i>tea</i> &amp; <u>chai</u> <s>late</s>, <a href="https://example.com/?a=${i}&amp;b=2">web</a> https://example.org/${i}</p>`,
    (i: number) => `<p>مرحبا بالعالم ${i} — سطر من اليمين إلى اليسار</p>`,
    (i: number) => `<ul class="checklist"><li data-done="true">Tickets ${i}</li><li>Sunscreen</li></ul>`,
    (i: number) => `<ol start="3"><li>Amber Fort ${i}</li><li>שלום</li></ol><ul><li>Light</li></ul>`,
    () => `<p><br></p>`,
    (i: number) => `<p><span style="color: rgba(242, 239, 232, 0.56)">Asked: “why?” ${i}</span></p>`,
    (i: number) => `<p>Grüße <img src="${PNG}" alt="a &gt; b" width="10"> aus Jaipur ${i}</p>`,
    (i: number) => `<pre><code>let x = ${i} &lt; 2;\n  y();</code></pre>`,
    (i: number) => `<p><a href="bl-file:ID/Q3%20report.pdf">📎 Q3 ${i}.pdf</a><br>second line</p>`,
  ];
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < OPEN_SLICED_FROM * 1.5; i++) {
    const p = kinds[i % kinds.length](i);
    parts.push(p);
    size += p.length;
  }
  return parts.join("");
}

// Nothing is ever in sight here: chunks are read only by the slices or where
// their blocks are needed.
(globalThis as { IntersectionObserver?: unknown }).IntersectionObserver ??= class {
  observe() {}
  unobserve() {}
};

// The editor's own paste makes one; this document has none.
(globalThis as { ClipboardEvent?: unknown }).ClipboardEvent ??= class extends Event {
  clipboardData = null;
};

const editors: Editor[] = [];
function editor(more: Extension[] = []): Editor {
  const host = document.createElement("div");
  document.body.append(host);
  const ed = new Editor({ element: host, extensions: [...noteExtensions(), ...more], editable: true });
  editors.push(ed);
  return ed;
}
afterEach(() => {
  for (const ed of editors.splice(0)) ed.destroy();
  document.body.innerHTML = "";
});

const done = (ed: Editor) => new Promise<void>((resolve) => (slicing(ed) ? slicing(ed)!.whenDone(resolve) : resolve()));

// This document is slow to parse and lay out hundreds of kilobytes.
vi.setConfig({ testTimeout: 60000 });

describe("a large note opened in slices", () => {
  const html = bigNote();

  it("ends with the whole note in order, written back as when it was opened whole", async () => {
    const whole = editor();
    whole.chain().setMeta("addToHistory", false).setContent(noteContent(whole, html), { emitUpdate: false }).run();

    const sliced = editor();
    expect(openInSlices(sliced, html, (piece) => noteContent(sliced, piece))).toBe(true);
    // The first screen is in at once, the rest not yet.
    const first = sliced.state.doc.childCount;
    expect(first).toBeGreaterThan(1);
    expect(first).toBeLessThan(whole.state.doc.childCount / 4);
    expect(sliced.state.doc.textContent.startsWith("Day 0")).toBe(true);
    await done(sliced);

    // What came after the first screen is held in chunks, with the note's last
    // block as it is. (Each editor has a schema of its own: the documents are
    // compared as data.)
    let chunks = 0;
    sliced.state.doc.forEach((b) => (chunks += b.type.name === CHUNK ? 1 : 0));
    expect(chunks).toBeGreaterThan(1);
    expect(sliced.state.doc.lastChild!.type.name).not.toBe(CHUNK);
    expect(unfolded(sliced.state.doc).toJSON()).toEqual(whole.state.doc.toJSON());
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
    expect(noteText(sliced)).toBe(noteText(whole));
    // Nothing of the opening can be undone.
    expect(undo(sliced.state)).toBe(false);
  });

  it("writes chunks never read or unfolded as the blocks their markup holds", async () => {
    const whole = editor();
    whole.chain().setMeta("addToHistory", false).setContent(noteContent(whole, html), { emitUpdate: false }).run();
    const sliced = editor();
    openInSlices(sliced, html, (piece) => noteContent(sliced, piece));
    // Once the whole note is in as chunks, before they are read.
    const lastText = whole.state.doc.lastChild!.textContent;
    while (sliced.state.doc.lastChild!.textContent !== lastText) await new Promise((r) => setTimeout(r, 0));
    const unreadLeft = () => {
      let n = 0;
      sliced.state.doc.forEach((b) => (n += b.type.name === CHUNK && b.attrs.blocks instanceof UnreadBlocks && !b.attrs.blocks.isRead ? 1 : 0));
      return n;
    };
    expect(unreadLeft()).toBeGreaterThan(1);
    expect(noteText(sliced)).toBe(noteText(whole));
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
    await done(sliced);
    expect(unfolded(sliced.state.doc).toJSON()).toEqual(whole.state.doc.toJSON());
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
  });

  it("is open once its end is in, with the chunks out of sight left unread until a save reads them in slices", async () => {
    const whole = editor();
    whole.chain().setMeta("addToHistory", false).setContent(noteContent(whole, html), { emitUpdate: false }).run();
    const sliced = editor();
    openInSlices(sliced, html, (piece) => noteContent(sliced, piece));
    await done(sliced);
    const unreadLeft = () => {
      let n = 0;
      sliced.state.doc.forEach((b) => (n += b.type.name === CHUNK && b.attrs.blocks instanceof UnreadBlocks && !b.attrs.blocks.isRead ? 1 : 0));
      return n;
    };
    // Nothing goes on once the note is open: its chunks are read where they are needed.
    const held = unreadLeft();
    expect(held).toBeGreaterThan(1);
    await new Promise((r) => setTimeout(r, 50));
    expect(unreadLeft()).toBe(held);
    expect(slicing(sliced)).toBeUndefined();
    expect(holdsUnread(sliced)).toBe(true);
    // A save reads them a slice a turn, as slicing it waits for.
    sliced.commands.insertContentAt(1, "Now ");
    whole.commands.insertContentAt(1, "Now ");
    const reading = readRest(sliced)!;
    expect(reading).toBeDefined();
    expect(slicing(sliced)).toBe(reading);
    expect(unreadLeft()).toBeGreaterThan(held / 2);
    await done(sliced);
    expect(unreadLeft()).toBe(0);
    expect(holdsUnread(sliced)).toBe(false);
    expect(readRest(sliced)).toBeUndefined();
    expect(unfolded(sliced.state.doc).toJSON()).toEqual(whole.state.doc.toJSON());
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
    expect(noteText(sliced)).toBe(noteText(whole));
  });

  it("gives a save in the middle the whole note, also with an edit made meanwhile", async () => {
    const whole = editor();
    whole.commands.setContent(noteContent(whole, html), { emitUpdate: false });
    whole.commands.insertContentAt(1, "Now ");

    const sliced = editor();
    openInSlices(sliced, html, (piece) => noteContent(sliced, piece));
    sliced.commands.insertContentAt(1, "Now ");
    expect(slicing(sliced)).toBeDefined();
    finishSlices(sliced);
    expect(slicing(sliced)).toBeUndefined();
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
    expect(noteText(sliced)).toBe(noteText(whole));
  });

  it("turns a chunk back into its blocks where the keys or the pointer go into it", async () => {
    const ed = editor();
    openInSlices(ed, html, (piece) => noteContent(ed, piece));
    await done(ed);
    const chunkAt = () => {
      let at = -1;
      ed.state.doc.forEach((b, offset) => (at = at < 0 && b.type.name === CHUNK ? offset : at));
      return at;
    };
    const before = noteHtml(ed);
    // The keys select it (an arrow from the line above).
    const at = chunkAt();
    const size = chunkContent(ed.state.doc.nodeAt(at)!).size;
    ed.view.dispatch(ed.state.tr.setSelection(NodeSelection.create(ed.state.doc, at)));
    expect(ed.state.doc.nodeAt(at)!.type.name).not.toBe(CHUNK);
    expect(ed.state.selection.empty).toBe(true);
    expect(ed.state.selection.from).toBeGreaterThan(at);
    expect(ed.state.selection.from).toBeLessThan(at + size);
    // The pointer goes down on the next one: the editor's handlers of the press
    // see it (this document lays nothing out, so the view's own is left out, and
    // nothing comes into sight: the chunk, read, is not drawn, and is pressed itself).
    const next = chunkAt();
    const dom = ed.view.nodeDOM(next) as HTMLElement;
    expect(dom.childElementCount).toBe(0);
    const press = new MouseEvent("mousedown", { bubbles: true });
    Object.defineProperty(press, "target", { value: dom });
    ed.view.someProp("handleDOMEvents", (h) => h.mousedown?.(ed.view, press));
    expect(ed.state.doc.nodeAt(next)!.type.name).not.toBe(CHUNK);
    // Nothing of the note changed, and unfolding is not a change undo takes back.
    expect(noteHtml(ed)).toBe(before);
    expect(undo(ed.state)).toBe(false);
  });

  it("leaves a small note, or one it cannot cut, to be put in whole", () => {
    const ed = editor();
    expect(openInSlices(ed, "<p>small</p>", (p) => p)).toBe(false);
    expect(openInSlices(ed, `<p>${"x".repeat(OPEN_SLICED_FROM)}</p>`, (p) => p)).toBe(false);
    expect(slicing(ed)).toBeUndefined();
  });
});

describe("lines a paste takes as they are", () => {
  it.each([
    ["plain lines", "\n\na\nשלום & <x>\n  spaced  \nlast", { inner: ["a", "שלום & <x>", "  spaced  "], last: "last" }],
    ["ending in breaks", "\nx\ny\n\n", { inner: ["x", "y"], last: "" }],
    ["too few lines", "\nonly", undefined],
    ["bold", "\na\n**b**\nc", undefined],
    ["italic", "\na\n_b_\nc", undefined],
    ["strike", "\na\n~~b~~\nc", undefined],
    ["code", "\na\n`b`\nc", undefined],
    ["a domain", "\na\nsee example.com\nc", undefined],
    ["an address", "\na\nme@example\nc", undefined],
    ["a web link", "\na\nhttp://x\nc", undefined],
    ["a mail link", "\na\nmailto:someone\nc", undefined],
    ["localhost", "\na\nLocalhost:8080\nc", undefined],
    ["an address by number", "\na\n10.0.0.1\nc", undefined],
  ])("%s", (_what, text, want) => {
    expect(plainLines(text)).toEqual(want);
  });
});

describe("the writer's short way for a line of plain text", () => {
  it("writes what the writer writes through the line's element", () => {
    const ed = editor();
    const texts = ["", "plain", "שלום עולם", "مرحبا بالعالم", `a & b < c > d "e" f\u00a0g`, "  two  spaces  ", "tab\there", "😀 emoji"];
    ed.commands.setContent(texts.map((t) => ({ type: "paragraph", content: t ? [{ type: "text", text: t }] : [] })), { emitUpdate: false });
    const blocks: string[] = [];
    ed.state.doc.forEach((b) => blocks.push(blockHtmlByDom(b)));
    expect(blocks.join("")).toBe(docHtml(ed.state.doc));
    expect(blocks[0]).toBe("<p><br></p>");
  });
});

describe("where markup is cut", () => {
  it.each([
    ["between closed blocks", "<p>a</p><p>b</p><h2>c</h2>", [8, 16]],
    ["not inside a list", "<ul><li>a</li><li>b</li></ul><p>c</p>", [29]],
    ["not between inline pieces at the top", "<p>a</p><b>x</b><i>y</i><p>c</p>", []],
    ["not after top-level text", "<p>a</p>text<p>b</p>", []],
    ["with a quoted > in a value", `<p title="a>b">a</p><p>b</p>`, [20]],
    ["past a comment", "<p>a</p><!-- <p> --><p>b</p>", [20]],
    ["never after an unclosed tag", "<p>a<p>b</p><p>c</p>", []],
    ["never after a table or script", "<p>a</p><p>b</p><table><tr><td>x</td></tr></table><p>c</p>", [8]],
    ["never after mis-nested tags", "<p><b>a</p></b><p>b</p>", []],
  ])("%s", (_what, html, cuts) => {
    const found: number[] = [];
    for (let at = 0; ; ) {
      const c = nextCut(html, at, 1);
      if (c >= html.length) break;
      found.push(c);
      at = c;
    }
    expect(found).toEqual(cuts);
  });

  it("cuts text only before a whole run of line breaks", () => {
    const text = "one\r\ntwo\n\n\nthree\rfour";
    const cuts: number[] = [];
    for (let at = 0; ; ) {
      const c = nextTextCut(text, at, 1);
      if (c >= text.length) break;
      cuts.push(c);
      at = c;
    }
    expect(cuts).toEqual([3, 8, 16]);
  });
});

// Lines with everything the editor's paste rules take (marks, links), and
// lines they leave as they are: Arabic, Hebrew, characters the writer escapes,
// runs of spaces, a no-break space; pasted into the middle of a line.
function pastedLines(ruled: boolean): string {
  const lines: string[] = [];
  for (let i = 0, size = 0; size < PASTE_SLICED_FROM * 2; i++) {
    const line =
      i % 7 === 3
        ? ""
        : i % 5 === 0
          ? `سطر ${i} باللغة العربية`
          : i % 13 === 0
            ? `שלום ${i} & <b>"x"</b>\u00a0 end`
            : ruled && i % 11 === 0
              ? `**bold ${i}** and https://example.com/${i} `
              : `${i} Grüße aus Jaipur: Hawa Mahal at nine.  `;
    lines.push(line);
    size += line.length + 1;
  }
  return lines.join("\n").replace(/\n(?=9)/g, "\r\n") + (ruled ? "" : "\n\n");
}

describe.each([
  ["with marks and links", "a line", true, "<p>Before After</p>", 8],
  ["of plain lines, which go in unread", "a line", false, "<p>Before After</p>", 8],
  ["of plain lines", "a heading", false, "<h2>Before After</h2>", 8],
  ["of plain lines", "a list item", false, "<ul><li><p>Before After</p></li></ul>", 10],
])("a large plain-text paste %s into %s", (_what, where, ruled, startHtml, caret) => {
  const text = pastedLines(ruled);
  const atTop = where !== "a list item";

  const start = (ed: Editor) => {
    ed.commands.setContent(startHtml, { emitUpdate: false });
    ed.commands.setTextSelection(caret);
    // What was there before is a change of its own.
    ed.view.dispatch(closeHistory(ed.state.tr));
  };
  const pasteEvent = (ed: Editor) => {
    const e = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(e, "clipboardData", {
      value: { types: ["text/plain"], files: [], getData: (t: string) => (t === "text/plain" ? text : "") },
    });
    ed.view.dom.dispatchEvent(e);
    return e;
  };

  it("goes in slices and ends as the one paste would, in order, and one undo takes it all back", async () => {
    const whole = editor();
    start(whole);
    whole.view.pasteText(text);

    const sliced = editor();
    start(sliced);
    const before = sliced.state.doc;
    const e = pasteEvent(sliced);
    expect(e.defaultPrevented).toBe(true);
    expect(slicing(sliced)).toBeDefined();
    if (atTop) expect(sliced.state.doc.childCount).toBeLessThan(whole.state.doc.childCount / 4);
    await done(sliced);

    expect(noteHtml(sliced)).toBe(noteHtml(whole));
    expect(noteText(sliced)).toBe(noteText(whole));
    // The caret is where the one paste leaves it: before "After".
    expect(sliced.state.selection.$from.parent.textContent).toBe(whole.state.selection.$from.parent.textContent);
    expect(sliced.state.selection.$from.parentOffset).toBe(whole.state.selection.$from.parentOffset);
    if (atTop) expect(sliced.state.doc.childCount).toBeLessThan(whole.state.doc.childCount / 4);
    expect(sliced.commands.undo()).toBe(true);
    expect(sliced.state.doc.eq(before)).toBe(true);
  });

  it("holds inner lines the paste takes as they are unread until after the paste, and no others", async () => {
    const sliced = editor();
    start(sliced);
    pasteEvent(sliced);
    const held = new Set<UnreadBlocks>();
    while (slicing(sliced)) {
      sliced.state.doc.forEach((b) => {
        if (b.type.name === CHUNK && b.attrs.blocks instanceof UnreadBlocks && !b.attrs.blocks.isRead) held.add(b.attrs.blocks);
      });
      await new Promise((r) => setTimeout(r, 0));
    }
    if (!ruled && atTop) expect(held.size).toBeGreaterThan(0);
    if (!atTop) expect(held.size).toBe(0);
    for (const h of held) {
      expect(h.isRead).toBe(true);
      h.read().forEach((p) => {
        expect(p.type.name).toBe("paragraph");
        expect(p.textContent).not.toMatch(/\*\*|https:/);
      });
    }
  });

  it("puts about a screen of lines in on the paste's own turn, and no paste handler reads the whole clipboard again", () => {
    // What every other paste handler is given, as they are given it.
    const seen: number[] = [];
    const spy = Extension.create({
      name: "pasteSpy",
      addProseMirrorPlugins: () => [
        new Plugin({
          props: {
            handlePaste: (_view, event) => {
              seen.push(event.clipboardData?.getData("text/plain").length ?? 0);
              return false;
            },
          },
        }),
      ],
    });
    const sliced = editor([spy]);
    start(sliced);
    const before = unfolded(sliced.state.doc).textContent.length;
    pasteEvent(sliced);
    expect(seen.length).toBe(1);
    expect(Math.max(...seen)).toBeLessThan(text.length / 8);
    expect(unfolded(sliced.state.doc).textContent.length - before).toBeLessThan(4 * 1024);
    finishSlices(sliced);
    expect(Math.max(...seen)).toBeLessThan(text.length / 8);
  });

  it("is whole in a save made while it still goes in", () => {
    const whole = editor();
    start(whole);
    whole.view.pasteText(text);

    const sliced = editor();
    start(sliced);
    pasteEvent(sliced);
    finishSlices(sliced);
    expect(noteHtml(sliced)).toBe(noteHtml(whole));
  });
});

describe("a large plain-text paste the editor's other paste handlers look at", () => {
  it("of numbered lines goes in once, as its lines", () => {
    const text = Array.from({ length: 12000 }, (_, i) => `${i + 1}. Stop ${i + 1}: Grüße aus Jaipur`).join("\n");
    const sliced = editor();
    const e = new Event("paste", { bubbles: true, cancelable: true });
    Object.defineProperty(e, "clipboardData", {
      value: { types: ["text/plain"], files: [], getData: (t: string) => (t === "text/plain" ? text : "") },
    });
    sliced.view.dom.dispatchEvent(e);
    finishSlices(sliced);
    // Compared as a yes or no: a difference of hundreds of kilobytes is no help to print.
    expect(noteText(sliced) === text).toBe(true);
  });
  it("copied from a code editor that names its language becomes one code block holding it once", () => {
    const text = Array.from({ length: 12000 }, (_, i) => `let stop${i} = "Grüße aus Jaipur";`).join("\n");
    const ed = editor();
    const e = new Event("paste", { bubbles: true, cancelable: true });
    const data: Record<string, string> = { "text/plain": text, "vscode-editor-data": JSON.stringify({ mode: "typescript" }) };
    Object.defineProperty(e, "clipboardData", { value: { types: Object.keys(data), files: [], getData: (t: string) => data[t] ?? "" } });
    ed.view.dom.dispatchEvent(e);
    finishSlices(ed);
    expect(ed.state.doc.childCount).toBe(1);
    expect(ed.state.doc.firstChild!.type.name).toBe("codeBlock");
    expect(ed.state.doc.firstChild!.textContent === text).toBe(true);
  });
});

describe("the paste's first run, taken ahead of it", () => {
  it("leaves the note, its caret and its history as they were, and the next paste as it would be", () => {
    const start = (ed: Editor) => {
      ed.chain().setMeta("addToHistory", false).setContent("<p>Before After</p><ul class=\"checklist\"><li>Tickets</li></ul>", { emitUpdate: false }).run();
      ed.commands.setTextSelection(8);
      ed.commands.insertContent("typed ");
      ed.view.dispatch(closeHistory(ed.state.tr));
    };
    const pasted = "Links at example.com and https://example.org/a?b=1 with **bold** and _these_\nGrüße aus Jaipur: مرحبا\n\n`code` ~~gone~~ ";

    const plain = editor();
    start(plain);
    plain.view.pasteText(pasted);

    const warmed = editor();
    start(warmed);
    const doc = warmed.state.doc;
    const selection = warmed.state.selection;
    const html = noteHtml(warmed);
    let changes = 0;
    warmed.on("transaction", () => (changes += 1));
    warmPaste(warmed.view);
    expect(changes).toBe(0);
    expect(warmed.state.doc).toBe(doc);
    expect(warmed.state.selection.eq(selection)).toBe(true);
    expect(warmed.view.dom.innerHTML).toContain("Before typed After");
    expect(noteHtml(warmed)).toBe(html);

    warmed.view.pasteText(pasted);
    expect(noteHtml(warmed)).toBe(noteHtml(plain));
    expect(warmed.state.selection.eq(plain.state.selection)).toBe(true);
    // Undo takes back the paste, then the typing, and nothing of the warm-up is left to take back.
    expect(warmed.commands.undo()).toBe(true);
    expect(noteHtml(warmed)).toBe(html);
    expect(warmed.commands.undo()).toBe(true);
    expect(warmed.state.doc.textContent).toContain("Before After");
    expect(warmed.commands.undo()).toBe(false);
  });
});
