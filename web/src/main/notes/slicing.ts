// A note of megabytes put into the editor a slice at a time. Drawing tens of
// thousands of lines at once holds the page for seconds, so a large note is
// opened with its first screen at once and the rest added at its end in
// slices, one per turn of the page's loop, each slice sized to take a few tens
// of milliseconds; a large plain-text paste goes in the same way, as one change
// that one undo takes back. The note is the same in the end as when it went in
// whole: the markup is only ever cut between closed top-level blocks (each
// piece parses to exactly the blocks the whole would), and the text only before
// a run of line breaks, which is how the editor splits pasted text into lines.
// Whoever reads the whole note (a save) calls finishSlices first.
//
// What comes in after the first screen is kept as chunks: one light node for a
// run of blocks, drawn as those blocks are but not taken apart by the editor,
// so that each change (a slice, a key) costs the editor a few hundred nodes,
// not tens of thousands. A chunk turns back into its blocks where the caret or
// the pointer goes into it; the note's markup and text are written from the
// blocks inside, so nothing of it reaches what is saved.
import { Extension, Node, createDocument, type Editor, type JSONContent } from "@tiptap/core";
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@tiptap/pm/state";
import {
  DOMParser as PmDOMParser,
  DOMSerializer,
  Fragment,
  type Mark,
  type Node as PmNode,
  type Schema,
  type Slice,
} from "@tiptap/pm/model";
import type { EditorView } from "@tiptap/pm/view";

/** Markup above this size is opened in slices. */
export const OPEN_SLICED_FROM = 256 * 1024;
/** Pasted text above this size goes in slices. */
export const PASTE_SLICED_FROM = 128 * 1024;
/** The first slice: about a screen and a half of lines. */
const FIRST_BYTES = 8 * 1024;
/** What each later slice aims to take, the drawing it causes included. */
const SLICE_MS = 20;
const MIN_BYTES = 4 * 1024;
const MAX_BYTES = 64 * 1024;

// ---- Turns of the loop --------------------------------------------------------

// A message to the page's own port comes back on the next turn without the
// clamping that nested timers get; where there is no MessageChannel, a timer.
function nextTurn(fn: () => void): () => void {
  if (typeof MessageChannel === "undefined") {
    const t = setTimeout(fn, 0);
    return () => clearTimeout(t);
  }
  const channel = new MessageChannel();
  let live = true;
  channel.port1.onmessage = () => {
    channel.port1.close();
    if (live) fn();
  };
  channel.port2.postMessage(null);
  return () => {
    live = false;
    channel.port1.close();
  };
}

const now = () => (typeof performance !== "undefined" ? performance.now() : Date.now());

/** One piece of work that goes on across turns until it is done, finished at once, or cancelled. */
export class Slicer {
  private cancelTurn: (() => void) | undefined;
  private ended = false;
  private readonly waiting: (() => void)[] = [];

  /** `step(bytes)` does one slice of about that size and says whether more is left. */
  constructor(
    private readonly step: (bytes: number) => boolean,
    private bytes: number,
    private readonly onEnd: () => void,
  ) {
    this.cancelTurn = nextTurn(() => this.turn());
  }

  get done(): boolean {
    return this.ended;
  }

  /** Runs `fn` once the work is done (at once when it is). */
  whenDone(fn: () => void): void {
    if (this.ended) fn();
    else this.waiting.push(fn);
  }

  /** Does everything left now. */
  finish(): void {
    if (this.ended) return;
    this.cancelTurn?.();
    while (this.step(Number.MAX_SAFE_INTEGER)) {
      // each step takes all that is left; a step that cannot says so by returning true
    }
    this.end();
  }

  /** Stops without doing the rest (the note was replaced or closed). */
  cancel(): void {
    if (this.ended) return;
    this.cancelTurn?.();
    this.ended = true;
    this.waiting.length = 0;
  }

  private turn(): void {
    this.cancelTurn = undefined;
    if (this.ended) return;
    const t0 = now();
    const more = this.step(this.bytes);
    const took = Math.max(1, now() - t0);
    this.bytes = Math.round(Math.min(MAX_BYTES, Math.max(MIN_BYTES, this.bytes * Math.min(2, Math.max(0.5, SLICE_MS / took)))));
    if (more) this.cancelTurn = nextTurn(() => this.turn());
    else this.end();
  }

  private end(): void {
    this.ended = true;
    this.onEnd();
    for (const fn of this.waiting.splice(0)) fn();
  }
}

const running = new WeakMap<Editor, Slicer>();

// Writes what a save needs of blocks ahead of the save (their markup and text
// are kept beside them), so that a slice pays for its own blocks and the save
// of a note of megabytes finds them written.
let warm: (blocks: readonly PmNode[]) => void = () => {};
export function setBlockWarmer(fn: (blocks: readonly PmNode[]) => void): void {
  warm = fn;
}

/** The slicing still going on in this editor, if any. */
export function slicing(editor: Editor): Slicer | undefined {
  const s = running.get(editor);
  return s && !s.done ? s : undefined;
}

/** Puts everything still to come into the editor now, so that its document is the whole note. */
export function finishSlices(editor: Editor): void {
  slicing(editor)?.finish();
}

/** Stops what is still to come (the document is about to be replaced). */
export function cancelSlices(editor: Editor): void {
  slicing(editor)?.cancel();
  running.delete(editor);
}

// The layout a slice causes is made to happen inside the slice, so that its
// time is counted there and the next slice sized by it.
function layOut(view: EditorView): void {
  void (view.dom as HTMLElement).offsetHeight;
}


// ---- Chunks ---------------------------------------------------------------------------

export const CHUNK = "noteChunk";

function chunkDom(node: PmNode, doc: Document): HTMLElement {
  const div = doc.createElement("div");
  div.className = "note-chunk";
  div.append(DOMSerializer.fromSchema(node.type.schema).serializeFragment(node.attrs.blocks as Fragment, { document: doc }));
  // An empty line is as tall as the editor draws it (it puts a break in it).
  for (const empty of Array.from(div.querySelectorAll("p:empty, h1:empty, h2:empty, h3:empty, h4:empty, h5:empty, h6:empty, pre:empty")))
    empty.append(doc.createElement("br"));
  return div;
}

/** A run of blocks held as one node (see above). Never parsed from markup. */
export const NoteChunk = Node.create({
  name: CHUNK,
  group: "block",
  atom: true,
  selectable: true,
  draggable: false,
  addAttributes() {
    return { blocks: { default: null, rendered: false, parseHTML: () => null } };
  },
  parseHTML() {
    return [];
  },
  // What a copy of it holds: its blocks.
  renderHTML({ node }) {
    return chunkDom(node, document);
  },
  addNodeView() {
    return ({ node }) => {
      const dom = chunkDom(node, document);
      dom.contentEditable = "false";
      return { dom, ignoreMutation: () => true, stopEvent: () => false };
    };
  },
});

/** The blocks of a chunk, or the node itself. */
export function chunkBlocks(node: PmNode): PmNode[] {
  if (node.type.name !== CHUNK) return [node];
  const out: PmNode[] = [];
  (node.attrs.blocks as Fragment).forEach((b) => out.push(b));
  return out;
}

// A check list is drawn by the editor with its boxes: it stays as it is.
const foldable = (node: PmNode) => node.type.name !== "checklist" && node.type.name !== CHUNK;

/** The blocks with each run of them that may be folded made into one chunk. */
export function fold(schema: Schema, blocks: readonly PmNode[]): PmNode[] {
  const type = schema.nodes[CHUNK];
  const out: PmNode[] = [];
  let run: PmNode[] = [];
  const close = () => {
    if (run.length === 1) out.push(run[0]);
    else if (run.length > 1) out.push(type.create({ blocks: Fragment.from(run) }));
    run = [];
  };
  for (const b of blocks) {
    if (foldable(b)) run.push(b);
    else {
      close();
      out.push(b);
    }
  }
  close();
  return out;
}

/** The document with every chunk turned back into its blocks. */
export function unfolded(doc: PmNode): PmNode {
  let any = false;
  const blocks: PmNode[] = [];
  doc.forEach((b) => {
    if (b.type.name === CHUNK) any = true;
    blocks.push(...chunkBlocks(b));
  });
  return any ? doc.copy(Fragment.from(blocks)) : doc;
}

// The chunk at the top-level position `pos` turned back into its blocks.
function unfoldAt(tr: Transaction, pos: number): Transaction {
  const node = tr.doc.nodeAt(pos);
  if (!node || node.type.name !== CHUNK) return tr;
  return tr.replaceWith(pos, pos + node.nodeSize, node.attrs.blocks as Fragment).setMeta("addToHistory", false);
}

/** Turns chunks back into blocks where the caret or the pointer goes into them. */
export const ChunkUnfold = Extension.create({
  name: "chunkUnfold",
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("chunkUnfold"),
        props: {
          handleDOMEvents: {
            // The chunk under the pointer becomes its blocks before the editor
            // reads where the press was, so the caret lands where it was put.
            mousedown: (view, event) => {
              const hit = (event.target as Element | null)?.closest?.(".note-chunk");
              if (!hit || !view.dom.contains(hit)) return false;
              let at = -1;
              view.state.doc.forEach((node, offset) => {
                if (at < 0 && node.type.name === CHUNK && view.nodeDOM(offset) === hit) at = offset;
              });
              if (at >= 0) view.dispatch(unfoldAt(view.state.tr, at).setMeta("preventAutolink", true));
              return false;
            },
          },
        },
        // A chunk the keys select becomes its blocks, the caret at its near end.
        appendTransaction: (_trs, old: EditorState, state: EditorState) => {
          const sel = state.selection;
          if (!(sel instanceof NodeSelection) || sel.node.type.name !== CHUNK) return null;
          const from = sel.from;
          const tr = unfoldAt(state.tr, from).setMeta("preventAutolink", true);
          const size = (sel.node.attrs.blocks as Fragment).size;
          const forward = old.selection.from <= from;
          const target = forward ? from + 1 : from + size - 1;
          tr.setSelection(TextSelection.near(tr.doc.resolve(Math.max(0, Math.min(target, tr.doc.content.size))), forward ? 1 : -1));
          return tr;
        },
      }),
    ];
  },
});

// ---- Where markup can be cut ----------------------------------------------------

// Blocks that end a piece of markup: once one of these is closed with nothing
// left open, the parser holds nothing that the markup after it could depend on.
const CUT_BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "pre", "blockquote", "div"]);
const VOID_TAGS = new Set(["area", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr", "base", "param"]);
// Elements whose content is not markup, or that change how what follows is read:
// past one of them nothing is cut.
const NO_CUT_AFTER = new Set(["script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext", "template", "svg", "math", "table", "select", "frameset", "head", "body", "html"]);

/**
 * Where the markup can be cut at or after `from + min` (an index at which a
 * top-level block starts), or its length when it cannot be cut there. A cut
 * is made only where every element opened before it was closed in order and
 * the last thing at the top was a block: each piece then parses to the blocks
 * the whole markup has there.
 */
export function nextCut(html: string, from: number, min: number): number {
  const stack: string[] = [];
  let i = from;
  let topEndedWithBlock = true; // at `from` a block ended, or nothing came before
  const len = html.length;
  while (i < len) {
    const lt = html.indexOf("<", i);
    if (lt < 0) return len;
    if (stack.length === 0 && lt > i && /[^ \t\n\f\r]/.test(html.slice(i, lt))) topEndedWithBlock = false;
    if (html.startsWith("<!--", lt)) {
      const end = html.indexOf("-->", lt + 4);
      if (end < 0) return len;
      i = end + 3;
      continue;
    }
    const closing = html[lt + 1] === "/";
    let j = lt + (closing ? 2 : 1);
    const nameStart = j;
    while (j < len && /[A-Za-z0-9]/.test(html[j])) j++;
    if (j === nameStart) {
      // "<" that opens no tag is text; "<!" and "<?" start what this does not read.
      if (html[nameStart] === "!" || html[nameStart] === "?") return len;
      if (stack.length === 0) topEndedWithBlock = false;
      i = lt + 1;
      continue;
    }
    const name = html.slice(nameStart, j).toLowerCase();
    // The rest of the tag, with quoted values that may hold ">".
    let selfClosing = false;
    while (j < len && html[j] !== ">") {
      const c = html[j];
      if (c === '"' || c === "'") {
        const q = html.indexOf(c, j + 1);
        if (q < 0) return len;
        j = q + 1;
        continue;
      }
      selfClosing = c === "/";
      j++;
    }
    if (j >= len) return len;
    const tagEnd = j + 1;
    if (!closing && stack.length === 0 && CUT_BLOCKS.has(name) && topEndedWithBlock && lt >= from + min && lt > from) return lt;
    if (NO_CUT_AFTER.has(name)) return len;
    if (closing) {
      if (stack.pop() !== name) return len;
      if (stack.length === 0) topEndedWithBlock = CUT_BLOCKS.has(name);
    } else if (VOID_TAGS.has(name)) {
      if (stack.length === 0) topEndedWithBlock = name === "hr";
    } else {
      if (selfClosing) return len;
      stack.push(name);
    }
    i = tagEnd;
  }
  return len;
}

// ---- Opening a note -------------------------------------------------------------

type Parse = (html: string) => JSONContent | string;

function countTextblocks(content: Fragment): number {
  let n = 0;
  content.descendants((node) => {
    if (node.isTextblock) n += 1;
    return n < 2 && !node.isTextblock;
  });
  return n;
}

/**
 * Puts the note's markup into the editor (as setContent would, without an
 * update) with the first screen at once and the rest in slices on the turns
 * that follow. `parse` reads a piece as the editor reads a note. Returns false,
 * doing nothing, when the note is small or cannot be cut: the caller puts it in
 * whole. `onEnd` runs once the whole note is in.
 */
export function openInSlices(editor: Editor, html: string, parse: Parse, onEnd: () => void = () => {}): boolean {
  cancelSlices(editor);
  if (html.length < OPEN_SLICED_FROM) return false;
  // The first piece holds two lines at least: the editor's link finder looks at
  // the first line of what came in when more than one came, as it would have
  // for the whole note.
  let cut = nextCut(html, 0, FIRST_BYTES);
  if (cut >= html.length) return false;
  const docOf = (piece: string) => createDocument(parse(piece), editor.schema, editor.options.parseOptions);
  let first = docOf(html.slice(0, cut));
  while (countTextblocks(first.content) < 2) {
    const further = nextCut(html, cut, 1);
    if (further >= html.length) return false;
    cut = further;
    first = docOf(html.slice(0, cut));
  }
  // Opening a note is not a change that undo takes back.
  editor.chain().setMeta("addToHistory", false).setContent(first, { emitUpdate: false }).run();
  let at = cut;
  const step = (bytes: number): boolean => {
    if (editor.isDestroyed) return false;
    const end = nextCut(html, at, bytes);
    const piece = docOf(html.slice(at, end));
    at = end;
    const blocks: PmNode[] = [];
    piece.content.forEach((b) => blocks.push(b));
    // The note's last block stays as it is, so that its end is where the caret can go.
    const last = at >= html.length ? blocks.pop() : undefined;
    const put = fold(editor.schema, blocks);
    if (last) put.push(last);
    warm(blocks);
    if (last) warm([last]);
    const tr = editor.state.tr
      .insert(editor.state.doc.content.size, Fragment.from(put))
      .setMeta("addToHistory", false)
      .setMeta("preventAutolink", true)
      .setMeta("preventUpdate", true);
    editor.view.dispatch(tr);
    layOut(editor.view);
    return at < html.length;
  };
  const slicer = new Slicer(step, FIRST_BYTES, onEnd);
  running.set(editor, slicer);
  return true;
}

// ---- A large paste ----------------------------------------------------------------

/**
 * Where the text can be cut at or after `from + min`: before a run of line
 * breaks, so that the run stays whole at the start of the next piece.
 */
export function nextTextCut(text: string, from: number, min: number): number {
  let i = Math.max(from + min, from + 1);
  for (;;) {
    const nl = text.slice(i).search(/[\r\n]/);
    if (nl < 0) return text.length;
    i += nl;
    if (i > from && text[i - 1] !== "\r" && text[i - 1] !== "\n") return i;
    i += 1;
  }
}

// What the paste plugin does with the pieces after the first.
interface Going {
  /** The last piece: the caret goes to its end and the view with it. */
  last: boolean;
  /** The marks where the paste began, which every line of it takes. */
  marks: readonly Mark[];
  /** Marks each piece as part of the change the first piece began, for undo. */
  paste: Transaction;
  /** Where the piece goes. */
  at: number;
}
let going: Going | undefined;

// A piece being put in: once the editor's paste rules have been over its lines
// (their plugins come before this one), the whole top-level blocks it put in
// between `from` and `to` are folded into chunks in the same change, so that
// the view draws them once, as chunks. (The first and last of its lines share
// their blocks with what was there, and stay as they are.)
let toFold: { from: number; to?: number } | undefined;

function foldPasted(trs: readonly Transaction[], state: EditorState): Transaction | null {
  const f = toFold;
  toFold = undefined;
  if (!f || trs[0].getMeta("uiEvent") !== "paste") return null;
  const mapAll = (pos: number, assoc: number, start: number) => trs.slice(start).reduce((p, t) => t.mapping.map(p, assoc), pos);
  const from = mapAll(f.from, -1, 0);
  const to = f.to !== undefined ? mapAll(f.to, 1, 1) : state.selection.to;
  const doc = state.doc;
  if (from < 0 || to > doc.content.size || to < from) return null;
  const $from = doc.resolve(from);
  const $to = doc.resolve(to);
  if ($from.depth !== 1 || $to.depth !== 1) return null;
  const start = $from.after(1);
  const end = $to.before(1);
  if (end <= start) return null;
  const blocks: PmNode[] = [];
  for (let i = $from.index(0) + 1; i < $to.index(0); i++) blocks.push(doc.child(i));
  const put = fold(state.schema, blocks);
  if (put.length === blocks.length) return null;
  warm(blocks);
  return state.tr.replaceWith(start, end, Fragment.from(put)).setMeta("preventAutolink", true);
}

function pasteInSlices(editor: Editor, view: EditorView, text: string, event: ClipboardEvent): void {
  cancelSlices(editor);
  let at = nextTextCut(text, 0, FIRST_BYTES);
  const marks = view.state.selection.$from.marks();
  // The history joins a change that carries this to the one before it.
  const paste = view.state.tr;
  // The first piece goes in through the editor's own paste.
  toFold = { from: view.state.selection.from };
  try {
    view.pasteText(text.slice(0, at), event);
  } finally {
    toFold = undefined;
  }
  if (at >= text.length) return;
  // Where the paste goes on: the end of what went in, carried through any
  // change made in between. The caret stays where the first piece left it
  // (moving it at each piece costs the web view a walk over the whole text);
  // it goes to the end of the paste with the last piece.
  let end = view.state.selection.to;
  const track = ({ transaction, appendedTransactions }: { transaction: Transaction; appendedTransactions?: Transaction[] }) => {
    for (const tr of [transaction, ...(appendedTransactions ?? [])]) if (tr.docChanged) end = tr.mapping.map(end);
  };
  editor.on("transaction", track);
  const step = (bytes: number): boolean => {
    if (editor.isDestroyed || view.isDestroyed) return false;
    const next = nextTextCut(text, at, bytes);
    const piece = text.slice(at, next);
    at = next;
    // The editor reads a piece for where the caret is: where that is not a
    // line of text at the top, the caret goes to where the piece goes.
    const $caret = view.state.selection.$from;
    if ($caret.depth !== 1 || !$caret.parent.isTextblock || $caret.parent.type.spec.code) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, Math.min(end, view.state.doc.content.size))));
    }
    const g: Going = { last: at >= text.length, marks, paste, at: end };
    going = g;
    toFold = { from: end };
    try {
      view.pasteText(piece);
    } finally {
      going = undefined;
      toFold = undefined;
    }
    // `end` was carried by the listener above through the piece, what the
    // editor's paste rules changed after it and the fold.
    layOut(view);
    return at < text.length;
  };
  const slicer = new Slicer(step, FIRST_BYTES, () => editor.off("transaction", track));
  running.set(editor, slicer);
}

/**
 * Large plain-text pastes go in slices. Its plugin comes after the others, so
 * theirs see every paste first; for the pieces after the first it puts the
 * parsed piece in itself, as the view would, so that the editor's link finder
 * looks only at the first and the last piece (as it would have at the one
 * paste) and the view stays where it was until the end.
 */
export const LargePaste = Extension.create({
  name: "largePaste",
  priority: 1,
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey("largePaste"),
        appendTransaction: (trs, _old, state) => foldPasted(trs, state),
        props: {
          handleDOMEvents: {
            paste: (view, event) => {
              const data = (event as ClipboardEvent).clipboardData;
              if (!data || !view.editable) return false;
              const types = Array.from(data.types ?? []);
              if (types.includes("text/html") || types.includes("Files")) return false;
              const text = data.getData("text/plain");
              if (text.length < PASTE_SLICED_FROM) return false;
              if (view.state.selection.$from.parent.type.spec.code) return false;
              event.preventDefault();
              pasteInSlices(editor, view, text, event as ClipboardEvent);
              return true;
            },
          },
          // A piece's lines take the marks of where the paste began, as the
          // lines of the one paste would, not those of where the last piece ended.
          clipboardTextParser: (text, $context, _plain, view) => {
            const g = going;
            if (!g) return null as unknown as Slice;
            const { schema } = view.state;
            const serializer = DOMSerializer.fromSchema(schema);
            const dom = document.createElement("div");
            text.split(/(?:\r\n?|\n)+/).forEach((block) => {
              const p = dom.appendChild(document.createElement("p"));
              if (block) p.appendChild(serializer.serializeNode(schema.text(block, g.marks)));
            });
            const parser = view.someProp("clipboardParser") || view.someProp("domParser") || PmDOMParser.fromSchema(schema);
            return parser.parseSlice(dom, { preserveWhitespace: true, context: g.at <= view.state.doc.content.size ? view.state.doc.resolve(g.at) : $context });
          },
          handlePaste: (view, _event, slice) => {
            const g = going;
            if (!g) return false;
            const { selection } = view.state;
            const tr = view.state.tr.replaceRange(g.at, g.at, slice);
            if (toFold) toFold.to = tr.mapping.map(g.at, 1);
            if (g.last) {
              tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(g.at, 1))).scrollIntoView();
            } else {
              // The caret stays before what goes in at it.
              tr.setSelection(TextSelection.create(tr.doc, tr.mapping.map(selection.anchor, -1), tr.mapping.map(selection.head, -1)));
              tr.setMeta("preventAutolink", true);
            }
            view.dispatch(tr.setMeta("paste", true).setMeta("uiEvent", "paste").setMeta("appendedTransaction", g.paste));
            return true;
          },
        },
      }),
    ];
  },
});

