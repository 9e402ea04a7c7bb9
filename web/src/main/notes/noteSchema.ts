// What the notes editor can hold, and how it writes a note back. The store,
// sync, the classic import, saved explanations and files dropped on the pill
// all write one small HTML vocabulary: paragraphs and headings, bold, italic,
// underline and strike, links (web, mail, "bl-file:" attachments and
// "brisklet://explanation/" links), pictures as data URLs, tinted spans, and
// bullet, numbered and check lists (`<ul class="checklist">` with
// `<li data-done="true">` for a ticked item). Every piece of it has a node or
// mark here, so a note read and saved again keeps all of it; the writer puts
// it back in the same spelling the native side uses.
import { Mark, Node, createDocument, mergeAttributes, type AnyExtension, type Editor, type JSONContent } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { DOMSerializer, type Node as PmNode } from "@tiptap/pm/model";
import { PictureInput, liftPictures, liftedUrl } from "./pictures";
import { CHUNK, CaretInSight, ChunkUnfold, LargePaste, NoteChunk, chunkBlocks, chunkContent, setBlockWarmer } from "./slicing";

/** Links a note keeps besides the ordinary web and mail ones: attached files and saved explanations. */
const OWN_SCHEME = /^(bl-file:|brisklet:\/\/)/i;

/** A picture inside a line of text, usually a data URL. */
export const NotePicture = Node.create({
  name: "picture",
  group: "inline",
  inline: true,
  atom: true,
  draggable: true,
  addAttributes() {
    const plain = (name: string) => ({ default: null, parseHTML: (el: HTMLElement) => el.getAttribute(name) });
    return { src: plain("src"), alt: plain("alt"), title: plain("title"), width: plain("width"), height: plain("height") };
  },
  parseHTML() {
    return [{ tag: "img[src]" }];
  },
  renderHTML({ HTMLAttributes }) {
    // Decoded beside the page's work, not in it: a picture can be megabytes.
    // The note's HTML is written without it (see SHOWN_ONLY).
    return ["img", { ...HTMLAttributes, decoding: "async" }];
  },
  renderText() {
    return "\uFFFC";
  },
});

// The browser rewrites a style attribute it is given (spacing, a final ";"), so
// the text as read also rides along in this attribute, and the writer puts it back.
const RAW_STYLE = "data-note-style";

/**
 * A span that carries its own style, such as the grey footer of a saved
 * explanation. Its parse rules also drop a <br> that is the only thing in its
 * block: that is how the store writes an empty line, which the editor holds
 * as an empty block.
 */
export const NoteTint = Mark.create({
  name: "tint",
  addAttributes() {
    return {
      style: {
        default: null,
        parseHTML: (el: HTMLElement) => el.getAttribute("style"),
        renderHTML: (attrs: { style?: string | null }) => (attrs.style ? { style: attrs.style, [RAW_STYLE]: attrs.style } : {}),
      },
    };
  },
  parseHTML() {
    return [
      { tag: "span[style]", getAttrs: (el) => ((el as HTMLElement).getAttribute("style") ? null : false) },
      {
        tag: "br",
        priority: 60,
        ignore: true,
        getAttrs: (el) => ((el as HTMLElement).parentElement?.childNodes.length === 1 ? null : false),
      },
    ];
  },
  renderHTML({ HTMLAttributes }) {
    return ["span", HTMLAttributes, 0];
  },
});

/** A check list; it is read before the bullet list, which would otherwise take every <ul>. */
export const Checklist = Node.create({
  name: "checklist",
  group: "block list",
  content: "checkItem+",
  priority: 200,
  parseHTML() {
    return [{ tag: "ul.checklist", priority: 100 }];
  },
  renderHTML() {
    return ["ul", { class: "checklist" }, 0];
  },
  addCommands() {
    return {
      toggleChecklist:
        () =>
        ({ commands }) =>
          commands.toggleList(this.name, "checkItem"),
    };
  },
});

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    checklist: { toggleChecklist: () => ReturnType };
  }
}

/** One item of a check list; ticking it sets `data-done`. */
export const CheckItem = Node.create({
  name: "checkItem",
  content: "paragraph block*",
  defining: true,
  priority: 200,
  addAttributes() {
    return {
      done: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute("data-done") === "true",
        renderHTML: (attrs: { done?: boolean }) => (attrs.done ? { "data-done": "true" } : {}),
      },
    };
  },
  parseHTML() {
    return [{ tag: "li", context: "checklist/", priority: 100 }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["li", mergeAttributes(HTMLAttributes), 0];
  },
  addKeyboardShortcuts() {
    return {
      Enter: () => this.editor.commands.splitListItem(this.name),
      Tab: () => this.editor.commands.sinkListItem(this.name),
      "Shift-Tab": () => this.editor.commands.liftListItem(this.name),
    };
  },
  addNodeView() {
    return ({ node, getPos, editor }) => {
      const li = document.createElement("li");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.contentEditable = "false";
      box.setAttribute("aria-label", "Done");
      const body = document.createElement("div");
      body.className = "check-text";
      li.append(box, body);
      let current = node;
      const show = (n: PmNode) => {
        box.checked = n.attrs.done === true;
        if (n.attrs.done) li.setAttribute("data-done", "true");
        else li.removeAttribute("data-done");
      };
      show(node);
      box.addEventListener("mousedown", (e) => e.preventDefault());
      box.addEventListener("change", () => {
        const pos = typeof getPos === "function" ? getPos() : undefined;
        if (!editor.isEditable || pos === undefined) {
          box.checked = current.attrs.done === true;
          return;
        }
        editor.view.dispatch(editor.view.state.tr.setNodeMarkup(pos, undefined, { ...current.attrs, done: box.checked }));
      });
      return {
        dom: li,
        contentDOM: body,
        update: (next: PmNode) => {
          if (next.type !== current.type) return false;
          current = next;
          show(next);
          return true;
        },
        ignoreMutation: (m: { target: globalThis.Node }) => m.target === box,
        stopEvent: (e: Event) => e.target === box,
      };
    };
  },
});

/** The editor's extensions for a note; `onMessage` hears about pictures that could not be kept. */
export function noteExtensions(opts: { onMessage?: (text: string) => void } = {}): AnyExtension[] {
  return [
    StarterKit.configure({
      // Nothing may be added to a note that was not in it: no empty paragraph after a list or a picture.
      trailingNode: false,
      link: {
        // Links are opened by the page through the native side, never by the web view.
        openOnClick: false,
        autolink: true,
        // The note's own schemes are allowed on top of the web and mail ones; a
        // link of any other scheme (javascript: among them) keeps only its text.
        isAllowedUri: (url, ctx) => ctx.defaultValidate(url) || OWN_SCHEME.test(url.trim()),
        HTMLAttributes: { target: null, rel: null, class: null },
      },
    }),
    NotePicture,
    NoteTint,
    Checklist,
    CheckItem,
    PictureInput.configure({ onMessage: opts.onMessage ?? (() => {}) }),
    LargePaste,
    NoteChunk,
    ChunkUnfold,
    CaretInSight,
  ];
}

// ---- Writing a note back ----------------------------------------------------

/** Attributes the editor adds to what it shows, never part of the note. */
const SHOWN_ONLY = new Set(["decoding"]);

const VOID = new Set(["area", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);
const RENAME: Record<string, string> = { strong: "b", em: "i" };
const BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "li"]);

function escapeText(s: string): string {
  return s.replace(/[&<>"\u00a0]/g, (c) =>
    c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : c === '"' ? "&quot;" : "&nbsp;",
  );
}

// A picture is written from its node, never through an element: an element
// given an address of megabytes parses it, and the writer would copy it out again.
const PICTURE_AT = "data-note-picture";
const PICTURE_ATTRS = ["src", "alt", "title", "width", "height"] as const;
let writing: PmNode[] = [];

function writePicture(node: PmNode): string {
  let attrs = "";
  for (const name of PICTURE_ATTRS) {
    const value = node.attrs[name];
    if (value !== null && value !== undefined) attrs += ` ${name}="${escapeText(String(value))}"`;
  }
  return `<img${attrs}>`;
}

function write(node: globalThis.Node): string {
  if (node.nodeType === 3) return escapeText(node.nodeValue ?? "");
  if (node.nodeType !== 1) return "";
  const el = node as Element;
  const picture = el.getAttribute(PICTURE_AT);
  if (picture !== null) return writePicture(writing[Number(picture)]);
  const tag = RENAME[el.localName] ?? el.localName;
  let attrs = "";
  const raw = el.getAttribute(RAW_STYLE);
  for (const a of Array.from(el.attributes)) {
    if (a.name === RAW_STYLE || SHOWN_ONLY.has(a.name)) continue;
    const value = a.name === "style" && raw !== null ? raw : a.value;
    attrs += ` ${a.name}="${escapeText(value)}"`;
  }
  if (VOID.has(tag)) return `<${tag}${attrs}>`;
  let children = Array.from(el.childNodes);
  // A list item holding one paragraph is written with the text straight inside the item.
  if (tag === "li" && children.length === 1 && (children[0] as Element).localName === "p") {
    children = Array.from(children[0].childNodes);
  }
  let inner = children.map(write).join("");
  if (inner === "" && BLOCKS.has(tag)) inner = "<br>";
  return `<${tag}${attrs}>${inner}</${tag}>`;
}

// The writer's elements are made in a document of their own that shows nothing:
// a picture made in the page's document would be loaded and decoded again on
// every save, megabytes at a time.
let inert: Document | undefined;

// The editor keeps every block of a note that an edit did not touch as the
// same object, so each block's HTML is kept beside it: a save after typing
// writes out only the blocks that changed, not megabytes of pictures again.
const blockHtml = new WeakMap<PmNode, string>();

function blockHtmlThroughDom(block: PmNode, serializer: DOMSerializer, into: Document): string {
  writing = [];
  try {
    return write(serializer.serializeNode(block, { document: into }));
  } finally {
    writing = [];
  }
}

// A line of plain text, the most of a large note, is written without making
// its element: the editor draws a paragraph as a bare <p>, so what the writer
// would make of it is known.
function plainParagraph(block: PmNode): string | undefined {
  if (block.type.name !== "paragraph" || Object.values(block.attrs).some((v) => v !== null && v !== undefined)) return undefined;
  if (block.childCount === 0) return "<p><br></p>";
  if (block.childCount !== 1) return undefined;
  const text = block.firstChild!;
  if (!text.isText || text.marks.length > 0) return undefined;
  return `<p>${escapeText(text.text ?? "")}</p>`;
}

/** A block's HTML as the writer makes it through its element (for tests: the short way must agree). */
export function blockHtmlByDom(block: PmNode): string {
  return blockHtmlThroughDom(block, serializerFor(block.type.schema), (inert ??= document.implementation.createHTMLDocument("")));
}

function serializerFor(schema: PmNode["type"]["schema"]): DOMSerializer {
  const into = (inert ??= document.implementation.createHTMLDocument(""));
  const base = DOMSerializer.fromSchema(schema);
  return new DOMSerializer(
    {
      ...base.nodes,
      picture: (node) => {
        const stand = into.createElement("img");
        stand.setAttribute(PICTURE_AT, String(writing.push(node) - 1));
        return stand;
      },
    },
    base.marks,
  );
}

/** The note's HTML in the spelling the notes store and sync use. */
export function docHtml(doc: PmNode): string {
  const into = (inert ??= document.implementation.createHTMLDocument(""));
  const serializer = serializerFor(doc.type.schema);
  const parts: string[] = [];
  const one = (block: PmNode) => {
    let html = blockHtml.get(block);
    if (html === undefined) {
      html = plainParagraph(block) ?? blockHtmlThroughDom(block, serializer, into);
      blockHtml.set(block, html);
    }
    parts.push(html);
  };
  // A chunk of a large note is written as the blocks it holds.
  doc.forEach((block) => (block.type.name === CHUNK ? chunkBlocks(block).forEach(one) : one(block)));
  return parts.join("");
}

// Blocks going into a large note are written as they go in.
setBlockWarmer((blocks) => {
  const doc = blocks[0]?.type.schema.topNodeType.create(null, blocks);
  if (!doc) return;
  docHtml(doc);
  docText(doc);
});

export function noteHtml(editor: Editor): string {
  return docHtml(editor.state.doc);
}

// ---- The plain-text twin ------------------------------------------------------

function inlineText(node: PmNode): string {
  let out = "";
  node.forEach((child, _offset, index) => {
    if (child.isText) out += child.text ?? "";
    // A break at the very end of a line starts no new line.
    else if (child.type.name === "hardBreak") out += index === node.childCount - 1 ? "" : "\n";
    else if (child.type.name === "picture") out += "\uFFFC";
    else out += inlineText(child);
  });
  return out;
}

function blockLines(node: PmNode, lines: string[], prefix = ""): void {
  const name = node.type.name;
  if (node.isTextblock) {
    lines.push(prefix + inlineText(node));
    return;
  }
  if (name === "bulletList" || name === "orderedList" || name === "checklist") {
    const start = typeof node.attrs.start === "number" ? node.attrs.start : 1;
    node.forEach((item, _offset, index) => {
      const mark = name === "bulletList" ? "• " : name === "orderedList" ? `${start + index}. ` : item.attrs.done ? "☑ " : "☐ ";
      let first = true;
      item.forEach((child) => {
        blockLines(child, lines, first ? mark : "");
        first = false;
      });
    });
    return;
  }
  if (node.isLeaf) {
    if (name === "horizontalRule") lines.push("");
    return;
  }
  node.forEach((child) => blockLines(child, lines));
}

const blockText = new WeakMap<PmNode, string[]>();

/** The note's plain text: one line a block, list items with their marks ("• ", "1. ", "☐ ", "☑ "). */
export function docText(doc: PmNode): string {
  const lines: string[] = [];
  const one = (block: PmNode) => {
    let own = blockText.get(block);
    if (own === undefined) {
      own = [];
      blockLines(block, own);
      blockText.set(block, own);
    }
    for (const line of own) lines.push(line);
  };
  doc.forEach((block) => (block.type.name === CHUNK ? chunkBlocks(block).forEach(one) : one(block)));
  return lines.join("\n");
}

export function noteText(editor: Editor): string {
  return docText(editor.state.doc);
}

// ---- Reading a note -------------------------------------------------------------

/** The editor's document for a note's HTML, parsed as the editor parses it. */
export function noteContent(editor: Pick<Editor, "schema" | "options">, html: string): JSONContent | string {
  const { light, urls } = liftPictures(html);
  if (urls.length === 0) return html;
  const json = createDocument(light, editor.schema, editor.options.parseOptions).toJSON() as JSONContent;
  let restored = 0;
  const restore = (node: JSONContent) => {
    const url = node.type === "picture" ? liftedUrl(node.attrs?.src, urls) : undefined;
    if (url !== undefined) {
      node.attrs = { ...node.attrs, src: url };
      restored += 1;
    }
    node.content?.forEach(restore);
  };
  restore(json);
  // Anything that did not come back whole is read the ordinary way.
  return restored === urls.length ? json : html;
}

// ---- The note's direction -------------------------------------------------------

const LETTER = /\p{L}/u;
const RIGHT_TO_LEFT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

/**
 * The direction of the note as a whole, from its first letter, as the web
 * view's dir="auto" takes it: right-to-left when that letter is of a
 * right-to-left script, else left-to-right. The editor sets it itself, since
 * the web view works dir="auto" out again over the whole note for every line
 * put in or taken out, which in a note of thousands of lines takes minutes.
 */
export function noteDirection(doc: PmNode): "ltr" | "rtl" {
  let dir: "ltr" | "rtl" | undefined;
  const look = (node: PmNode): boolean => {
    if (dir) return false;
    if (node.type.name === CHUNK) {
      chunkContent(node).descendants(look);
      return false;
    }
    if (node.isText) {
      for (const ch of node.text ?? "") {
        if (LETTER.test(ch)) {
          dir = RIGHT_TO_LEFT.test(ch) ? "rtl" : "ltr";
          break;
        }
      }
    }
    return dir === undefined;
  };
  doc.descendants(look);
  return dir ?? "ltr";
}
