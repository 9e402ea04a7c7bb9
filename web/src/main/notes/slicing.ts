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
//
// An opened note's chunks come in as its markup alone, cut where the note can
// be cut, and the note is open once its end is in: a chunk is read into blocks
// only where they are needed (it comes near the part in sight, the caret goes
// into it), and a save reads those left a few a turn before it writes the note
// (at once when the note is being left). A chunk is drawn only near the part
// of the note in sight, and laid out by the web view only there.
import { Extension, Node, createDocument, type Editor, type JSONContent } from "@tiptap/core";
import { EditorState, NodeSelection, Plugin, PluginKey, Selection, TextSelection, type Transaction } from "@tiptap/pm/state";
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
/** A paste's first piece, which the editor's paste rules and link finder read line by line: about a screen. */
const PASTE_FIRST_BYTES = 2 * 1024;
/** What each later slice aims to take, the drawing it causes included. */
const SLICE_MS = 20;
const MIN_BYTES = 4 * 1024;
const MAX_BYTES = 64 * 1024;
/** The markup an unread chunk of an opened note holds: read in a few milliseconds. */
const CHUNK_BYTES = 32 * 1024;
/** How much more markup a turn cuts than it would read. */
const CUT_PER_READ = 32;
/** How much more pasted text a turn reads than it would paste through the editor. */
const TEXT_READ_PER_BYTE = 4;

// ---- Turns of the loop --------------------------------------------------------

// A message to the page's own port comes back on the next turn without the
// clamping that nested timers get; where there is no MessageChannel, a timer.
export function nextTurn(fn: () => void): () => void {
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

/** The markup of a run of a note's blocks, read into those blocks the first time they are needed. */
export class UnreadBlocks {
  private blocks: Fragment | undefined;
  private readonly listeners: (() => void)[] = [];

  constructor(
    /** The markup (or pasted text); let go once read. */
    public html: string,
    private readonly parse: (html: string) => Fragment,
    /** How many lines it holds, where that is known. */
    public readonly lines?: number,
  ) {}

  get isRead(): boolean {
    return this.blocks !== undefined;
  }

  /** The blocks, read now if they were not yet. */
  read(): Fragment {
    if (this.blocks === undefined) {
      this.blocks = this.parse(this.html);
      this.html = "";
      warm(blockList(this.blocks));
      for (const fn of this.listeners.splice(0)) fn();
    }
    return this.blocks;
  }

  /** Runs `fn` once the blocks are read (not when they already are). */
  onRead(fn: () => void): () => void {
    this.listeners.push(fn);
    return () => {
      const i = this.listeners.indexOf(fn);
      if (i >= 0) this.listeners.splice(i, 1);
    };
  }
}

function blockList(content: Fragment): PmNode[] {
  const out: PmNode[] = [];
  content.forEach((b) => out.push(b));
  return out;
}

/** What a chunk stands for (read now if it was not yet). */
export function chunkContent(node: PmNode): Fragment {
  const held = node.attrs.blocks as Fragment | UnreadBlocks;
  return held instanceof UnreadBlocks ? held.read() : held;
}

function unread(node: PmNode): UnreadBlocks | undefined {
  const held = node.attrs.blocks as Fragment | UnreadBlocks;
  return held instanceof UnreadBlocks && !held.isRead ? held : undefined;
}

function fillChunk(div: HTMLElement, node: PmNode, doc: Document): void {
  div.append(DOMSerializer.fromSchema(node.type.schema).serializeFragment(chunkContent(node), { document: doc }));
  // An empty line is as tall as the editor draws it (it puts a break in it).
  for (const empty of Array.from(div.querySelectorAll("p:empty, h1:empty, h2:empty, h3:empty, h4:empty, h5:empty, h6:empty, pre:empty")))
    empty.append(doc.createElement("br"));
}

function chunkDom(node: PmNode, doc: Document): HTMLElement {
  const div = doc.createElement("div");
  div.className = "note-chunk";
  fillChunk(div, node, doc);
  return div;
}

// Unread chunks that come near the part of the note in sight are read and
// drawn (and laid out), on turns of their own, for up to SLICE_MS a turn: one
// more is drawn in a turn only where the one before it says it fits.
const sightQueue: (() => void)[] = [];
let sightTurn: (() => void) | undefined;
function drawInSight(): void {
  sightTurn = undefined;
  const t0 = now();
  let last = 0;
  while (sightQueue.length > 0 && now() - t0 + last <= SLICE_MS) {
    const t = now();
    sightQueue.shift()!();
    last = now() - t;
  }
  if (sightQueue.length > 0) sightTurn ??= nextTurn(drawInSight);
}
// Unread chunks that come near the part of the note in sight are read and drawn.
const nearSight = new Map<Element, () => void>();
let sightObserver: IntersectionObserver | undefined;
function watchSight(el: Element, fn: () => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    fn();
    return () => {};
  }
  sightObserver ??= new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        const fn = e.isIntersecting ? nearSight.get(e.target) : undefined;
        if (fn && !sightQueue.includes(fn)) sightQueue.push(fn);
      }
      if (sightQueue.length > 0) sightTurn ??= nextTurn(drawInSight);
    },
    { rootMargin: "2000px 0px" },
  );
  nearSight.set(el, fn);
  sightObserver.observe(el);
  return () => {
    nearSight.delete(el);
    const i = sightQueue.indexOf(fn);
    if (i >= 0) sightQueue.splice(i, 1);
    sightObserver?.unobserve(el);
  };
}

// The room a chunk takes while the web view does not lay it out (out of sight, or not drawn
// yet): about what its lines will take, each a line of text and the space to the next one
// (notes.css: line-height 1.5, paragraphs 1em apart). Once it was laid out, the height it
// last had.
const LINE_EM = 2.5;
function roomFor(lines: number): string {
  return `auto ${Math.max(1, lines) * LINE_EM - 1}em`;
}
function guessLines(html: string): number {
  let lines = 0;
  const starts = /<(?:p|h[1-6]|li|pre)[\s>]|<br/gi;
  while (starts.exec(html)) lines += 1;
  return lines;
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
    return ({ node, editor }) => {
      const dom = document.createElement("div");
      dom.className = "note-chunk";
      dom.contentEditable = "false";
      const held = unread(node);
      if (!held) {
        dom.style.containIntrinsicSize = roomFor(chunkContent(node).childCount);
        fillChunk(dom, node, document);
        return { dom, ignoreMutation: () => true, stopEvent: () => false };
      }
      // Until it is read the chunk keeps about the room its lines will take.
      dom.dataset.unread = "";
      dom.style.containIntrinsicSize = roomFor(held.lines ?? guessLines(held.html));
      // It is drawn once it comes near the part in sight: read for a save far from it,
      // it is not drawn for that.
      let drawn = false;
      let stopWatching = () => {};
      const draw = () => {
        stopWatching();
        stopHearing();
        if (drawn) return;
        drawn = true;
        dom.removeAttribute("data-unread");
        fillChunk(dom, node, document);
        // Laid out here, so that the turn drawing it counts that in its time.
        void dom.offsetHeight;
        // A check list read here is drawn with its boxes once the chunk is taken apart.
        if (!chunkBlocks(node).every(foldable)) nextTurn(() => !editor.isDestroyed && refold(editor));
      };
      const stopHearing = held.onRead(() => dom.removeAttribute("data-unread"));
      stopWatching = watchSight(dom, draw);
      return {
        dom,
        ignoreMutation: () => true,
        stopEvent: () => false,
        destroy: () => {
          stopWatching();
          stopHearing();
        },
      };
    };
  },
});

/** The blocks of a chunk, or the node itself. */
export function chunkBlocks(node: PmNode): PmNode[] {
  if (node.type.name !== CHUNK) return [node];
  return blockList(chunkContent(node));
}

// A check list is drawn by the editor with its boxes: it stays as it is.
// A block that holds code, which the paste rules leave alone (the editor's node types say so
// in their `code` field).
const holdsCode = (node: PmNode) => Boolean(node.type.spec.code);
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
  return tr.replaceWith(pos, pos + node.nodeSize, chunkContent(node)).setMeta("addToHistory", false);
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
          const size = chunkContent(sel.node).size;
          const forward = old.selection.from <= from;
          const target = forward ? from + 1 : from + size - 1;
          tr.setSelection(TextSelection.near(tr.doc.resolve(Math.max(0, Math.min(target, tr.doc.content.size))), forward ? 1 : -1));
          return tr;
        },
      }),
    ];
  },
});

// ---- The caret in sight -----------------------------------------------------------

// The nearest box that scrolls the editor.
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return document.scrollingElement as HTMLElement | null;
}

// Chunks are drawn, and laid out by the web view, only once they come near the part in
// sight, and they then take the height of their lines rather than the room they were given
// (a guess): everything after one moves by the difference, and the view does not (nor does
// it when the web view takes the scroll back as the note gets shorter above). While the
// caret is in sight, the view moves with it instead, so that the caret stays where it was on
// the screen: after a large paste the view ends at the caret, not short of it. Only the
// user's own scrolling (wheel, scroll bar, keys) lets the caret go out of sight.
class CaretKeeper {
  private pane: HTMLElement | null = null;
  /** The caret's top below the pane's, while the caret is in sight. */
  private at: number | undefined;
  /** The user scrolls, or may: the scroll that follows says where the caret now is. */
  private byUser = false;
  private readonly observer: ResizeObserver | undefined;
  private readonly onUser = () => {
    this.byUser = true;
  };
  private readonly onScroll = () => {
    if (this.byUser) this.look();
    else this.keep();
  };

  constructor(private readonly view: EditorView) {
    this.observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(() => this.keep());
    this.observer?.observe(view.dom);
  }

  /** After each change, once the view has scrolled to the selection where it was asked to. */
  update(): void {
    this.byUser = false;
    if (this.observer) queueMicrotask(() => this.look());
  }

  destroy(): void {
    this.observer?.disconnect();
    const pane = this.pane;
    if (!pane) return;
    pane.removeEventListener("scroll", this.onScroll);
    for (const type of USER_SCROLLS) pane.removeEventListener(type, this.onUser, true);
  }

  private caret(): { top: number; bottom: number } | undefined {
    if (this.view.isDestroyed || !this.view.dom.isConnected) return undefined;
    if (!this.pane) {
      const pane = (this.pane = scrollerOf(this.view.dom as HTMLElement));
      pane?.addEventListener("scroll", this.onScroll, { passive: true });
      for (const type of USER_SCROLLS) pane?.addEventListener(type, this.onUser, { capture: true, passive: true });
    }
    try {
      return this.view.coordsAtPos(this.view.state.selection.head);
    } catch {
      return undefined;
    }
  }

  private look(): void {
    const c = this.caret();
    if (!c || !this.pane) return;
    const box = this.pane.getBoundingClientRect();
    this.at = c.top >= box.top && c.bottom <= box.bottom ? c.top - box.top : undefined;
  }

  private keep(): void {
    if (this.at === undefined) return;
    const c = this.caret();
    if (!c || !this.pane) return;
    const moved = c.top - this.pane.getBoundingClientRect().top - this.at;
    if (Math.abs(moved) >= 1) this.pane.scrollTop += moved;
  }
}

// What the user scrolls the pane with.
const USER_SCROLLS = ["wheel", "pointerdown", "keydown", "touchstart"] as const;

/** The caret kept in sight as chunks are drawn (see above), and Ctrl+End that always goes to the end, view and all. */
export const CaretInSight = Extension.create({
  name: "caretInSight",
  addKeyboardShortcuts() {
    return {
      // Also when the caret is at the end already: the web view's own Ctrl+End then leaves
      // the view where it is.
      "Mod-End": () =>
        this.editor.commands.command(({ tr }) => {
          tr.setSelection(Selection.atEnd(tr.doc)).scrollIntoView();
          return true;
        }),
    };
  },
  addProseMirrorPlugins() {
    return [new Plugin({ key: new PluginKey("caretInSight"), view: (view) => new CaretKeeper(view) })];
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
  // Read with what the editor has now: chunks can still be read for a save once it is gone.
  const { schema, options } = editor;
  const docOf = (piece: string) => createDocument(parse(piece), schema, options.parseOptions);
  let first = docOf(html.slice(0, cut));
  while (countTextblocks(first.content) < 2) {
    const further = nextCut(html, cut, 1);
    if (further >= html.length) return false;
    cut = further;
    first = docOf(html.slice(0, cut));
  }
  // Opening a note is not a change that undo takes back.
  editor.chain().setMeta("addToHistory", false).setContent(first, { emitUpdate: false }).run();
  const readPiece = (piece: string) => docOf(piece).content;
  // First the rest of the markup goes in cut into unread chunks, then the
  // chunks are read in the order of the note.
  let at = cut;
  const put = (blocks: readonly PmNode[]) => {
    const tr = editor.state.tr
      .insert(editor.state.doc.content.size, Fragment.from(blocks))
      .setMeta("addToHistory", false)
      .setMeta("preventAutolink", true)
      .setMeta("preventUpdate", true);
    editor.view.dispatch(tr);
  };
  const chunkType = editor.schema.nodes[CHUNK];
  const step = (bytes: number): boolean => {
    if (editor.isDestroyed) return false;
    if (at < html.length) {
      // Cutting costs a small part of reading: a turn cuts many slices' worth.
      const upTo = Math.min(html.length, at + bytes * CUT_PER_READ);
      const chunks: PmNode[] = [];
      let last: PmNode[] = [];
      while (at < html.length && at < upTo) {
        const end = nextCut(html, at, CHUNK_BYTES);
        const piece = html.slice(at, end);
        at = end;
        if (at >= html.length) {
          // The note's last block is read now and stays as it is, so that its
          // end is where the caret can go.
          const blocks = blockList(readPiece(piece));
          const tail = blocks.pop();
          warm(blocks);
          if (tail) warm([tail]);
          last = [...fold(editor.schema, blocks), ...(tail ? [tail] : [])];
        } else {
          const held = new UnreadBlocks(piece, readPiece);
          chunks.push(chunkType.create({ blocks: held }));
        }
      }
      put([...chunks, ...last]);
      layOut(editor.view);
      return at < html.length;
    }
    return false;
  };
  const slicer = new Slicer(step, FIRST_BYTES, onEnd);
  running.set(editor, slicer);
  return true;
}

/** Whether the note still holds chunks not read. */
export function holdsUnread(editor: Editor): boolean {
  let any = false;
  editor.state.doc.forEach((node) => (any ||= unread(node) !== undefined));
  return any;
}

/**
 * Reads the chunks not read yet in slices (a save needs their blocks), as slicing
 * that a save waits for; nothing when there are none.
 */
export function readRest(editor: Editor): Slicer | undefined {
  if (slicing(editor)) return slicing(editor);
  const toRead: UnreadBlocks[] = [];
  editor.state.doc.forEach((node) => {
    const held = unread(node);
    if (held) toRead.push(held);
  });
  if (toRead.length === 0) return undefined;
  const slicer = new Slicer(
    (bytes) => {
      if (editor.isDestroyed) return false;
      const more = readSome(toRead, bytes);
      refold(editor);
      layOut(editor.view);
      return more;
    },
    FIRST_BYTES,
    () => {},
  );
  running.set(editor, slicer);
  readers.add(slicer);
  return slicer;
}
const readers = new WeakSet<Slicer>();

/** Stops reading the rest for a save (the note is being left); says whether it was doing that. */
export function stopReadingRest(editor: Editor): boolean {
  const s = slicing(editor);
  if (!s || !readers.has(s)) return false;
  cancelSlices(editor);
  return true;
}

/** Reads the unread chunks of a document no editor shows any more, a few a turn. */
export function readAllOf(doc: PmNode): Promise<void> {
  const toRead: UnreadBlocks[] = [];
  doc.forEach((node) => {
    const held = unread(node);
    if (held) toRead.push(held);
  });
  if (toRead.length === 0) return Promise.resolve();
  return new Promise((resolve) => new Slicer((bytes) => readSome(toRead, bytes), FIRST_BYTES, resolve));
}

/** Reads about `bytes` of what the unread chunks hold, in their order; says whether any are left. */
function readSome(toRead: UnreadBlocks[], bytes: number): boolean {
  let budget = bytes;
  while (toRead.length > 0 && budget > 0) {
    const held = toRead[0];
    if (!held.isRead) {
      budget -= held.html.length;
      held.read();
    }
    toRead.shift();
  }
  while (toRead.length > 0 && toRead[0].isRead) toRead.shift();
  return toRead.length > 0;
}

// A chunk read from markup may hold a block that is never folded (a check
// list): such chunks become their blocks folded around it.
// (A chunk found to hold only blocks that fold is not looked into again: the
// reading of a note's rest calls this at every turn.)
const allFold = new WeakSet<UnreadBlocks>();
function refold(editor: Editor): void {
  const tr = editor.state.tr;
  const found: { pos: number; node: PmNode }[] = [];
  editor.state.doc.forEach((node, offset) => {
    const held = node.type.name === CHUNK ? node.attrs.blocks : undefined;
    if (held instanceof UnreadBlocks && held.isRead && !allFold.has(held)) found.push({ pos: offset, node });
  });
  for (const { pos, node } of found.reverse()) {
    const blocks = chunkBlocks(node);
    if (blocks.every(foldable)) {
      allFold.add(node.attrs.blocks as UnreadBlocks);
      continue;
    }
    tr.replaceWith(pos, pos + node.nodeSize, Fragment.from(fold(editor.schema, blocks)));
  }
  if (tr.docChanged) editor.view.dispatch(tr.setMeta("addToHistory", false).setMeta("preventAutolink", true).setMeta("preventUpdate", true));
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

// Characters the editor's paste rules look for (bold, italic, strike, code),
// and what any link its link finder takes has in it: a dot before more of a
// word (a domain, an address), "@", a scheme it knows, localhost.
const RULED = /[*_~`@]|\.\S|:\/\/|file:|mailto:|localhost/i;

/**
 * A run of pasted lines (starting with line breaks) as its inner lines and its
 * last, when the paste would make each inner line a plain paragraph of just
 * its text; undefined when it would not, or when there are no inner lines.
 */
export function plainLines(text: string): { inner: string[]; last: string } | undefined {
  const lines = text.split(/(?:\r\n?|\n)+/);
  if (lines.length < 3 || lines[0] !== "") return undefined;
  const inner = lines.slice(1, -1);
  for (const line of inner) if (RULED.test(line)) return undefined;
  return { inner, last: lines[lines.length - 1] };
}

// Plain lines as unread chunks of about CHUNK_BYTES each.
function textChunks(schema: Schema, lines: readonly string[], toRead: UnreadBlocks[]): PmNode[] {
  const type = schema.nodes[CHUNK];
  const paragraph = schema.nodes.paragraph;
  const read = (joined: string) => Fragment.from(joined.split("\n").map((line) => paragraph.create(null, schema.text(line))));
  const out: PmNode[] = [];
  let group: string[] = [];
  let size = 0;
  const close = () => {
    if (group.length === 0) return;
    const held = new UnreadBlocks(group.join("\n"), read, group.length);
    toRead.push(held);
    out.push(type.create({ blocks: held }));
    group = [];
    size = 0;
  };
  for (const line of lines) {
    group.push(line);
    size += line.length + 1;
    if (size >= CHUNK_BYTES) close();
  }
  close();
  return out;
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

function pasteInSlices(editor: Editor, view: EditorView, text: string): void {
  cancelSlices(editor);
  let at = nextTextCut(text, 0, PASTE_FIRST_BYTES);
  const marks = view.state.selection.$from.marks();
  // The history joins a change that carries this to the one before it.
  const paste = view.state.tr;
  // The first piece goes in through the editor's own paste, as its text alone: given
  // the paste event, the other paste handlers would each read the whole clipboard
  // again (one splits all of it into lines to see whether it is a numbered list),
  // which costs more than the piece itself, and one that took the whole clipboard
  // would put it in beside the pieces that follow.
  toFold = { from: view.state.selection.from };
  try {
    view.pasteText(text.slice(0, at));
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
  const toRead: UnreadBlocks[] = [];
  const step = (bytes: number): boolean => {
    if (editor.isDestroyed || view.isDestroyed) return false;
    if (at >= text.length) {
      // The lines that went in unread are read after the paste.
      const more = readSome(toRead, bytes * TEXT_READ_PER_BYTE);
      layOut(view);
      return more;
    }
    // The editor reads a piece for where the caret is: where that is not a
    // line of text at the top, the caret goes to where the piece goes.
    const $caret = view.state.selection.$from;
    if ($caret.depth !== 1 || !$caret.parent.isTextblock || holdsCode($caret.parent)) {
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, Math.min(end, view.state.doc.content.size))));
    }
    // A wide piece whose inner lines the paste would take as they are goes in
    // with those lines unread; only its last line goes through the editor's paste.
    // (Only where the piece goes into a line of text at the top: the inner lines go in
    // as blocks of the note itself.)
    const far = nextTextCut(text, at, bytes * CUT_PER_READ);
    const $at = view.state.doc.resolve(Math.min(end, view.state.doc.content.size));
    const atTop = $at.depth === 1 && $at.parent.isTextblock && !holdsCode($at.parent);
    const wide = marks.length === 0 && atTop ? plainLines(text.slice(at, far)) : undefined;
    let next: number;
    let piece: string;
    if (wide) {
      next = far;
      piece = "\n" + wide.last;
    } else {
      next = nextTextCut(text, at, bytes);
      piece = text.slice(at, next);
    }
    at = next;
    const g: Going = { last: at >= text.length, marks, paste, at: end };
    going = g;
    toFold = { from: end };
    try {
      view.pasteText(piece);
    } finally {
      going = undefined;
      toFold = undefined;
    }
    if (wide) {
      // The inner lines go before the paragraph the last one went into.
      const $end = view.state.doc.resolve(Math.min(end, view.state.doc.content.size));
      const before = $end.depth >= 1 ? $end.before(1) : $end.pos;
      const chunks = textChunks(view.state.schema, wide.inner, toRead);
      const tr = view.state.tr.insert(before, Fragment.from(chunks));
      tr.setMeta("appendedTransaction", paste).setMeta("preventAutolink", true);
      if (g.last) tr.scrollIntoView();
      view.dispatch(tr);
    }
    // `end` was carried by the listener above through the piece, what the
    // editor's paste rules changed after it and the fold.
    layOut(view);
    return true;
  };
  const slicer = new Slicer(step, FIRST_BYTES, () => editor.off("transaction", track));
  running.set(editor, slicer);
}

// ---- The paste's first run ------------------------------------------------------

// The first paste into an editor runs code nothing ran before it: the clipboard
// parser, the paste rules, and the link finder, which builds its tables the first
// time it is used and again after each editor is gone. That costs a paste tens of
// milliseconds on top of its own work. So once an editor is built and the page has
// nothing else to do, a few lines take that road in a state of their own, made from
// the editor's plugins and then dropped: the note, its history and the view are
// never touched, and nothing is dispatched.
const WARM_LINES = [
  "A line with a link at example.com and one at https://example.org/a?b=1, mail to a@example.com. ",
  "Marks as a paste rule reads them: *this*, **this**, _this_, __this__, ~~this~~ and `this`. ",
  "Grüße aus Jaipur: مرحبا من جايبور. ",
];

/** Takes a few lines through the editor's paste on a state of their own (see above). */
export function warmPaste(view: EditorView): void {
  if (view.isDestroyed) return;
  const { schema, plugins } = view.state;
  const state = EditorState.create({ schema, plugins });
  const serializer = DOMSerializer.fromSchema(schema);
  const dom = document.createElement("div");
  for (const line of WARM_LINES) {
    const p = dom.appendChild(document.createElement("p"));
    p.appendChild(serializer.serializeNode(schema.text(line)));
  }
  const parser = view.someProp("clipboardParser") || view.someProp("domParser") || PmDOMParser.fromSchema(schema);
  const slice = parser.parseSlice(dom, { preserveWhitespace: true, context: state.selection.$from });
  state.applyTransaction(state.tr.replaceSelection(slice).scrollIntoView().setMeta("paste", true).setMeta("uiEvent", "paste"));
}

const warmed = new WeakSet<Editor>();

/**
 * Warms the editor's paste (see above) once per editor, after the note in it is
 * in and drawn: once any slicing is done, a frame has been drawn, and on the turn
 * after that.
 */
export function warmPasteSoon(editor: Editor): void {
  if (warmed.has(editor)) return;
  warmed.add(editor);
  const go = () => {
    if (editor.isDestroyed) return;
    const s = slicing(editor);
    if (s) return s.whenDone(go);
    const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame : (fn: () => void) => setTimeout(fn, 16);
    frame(() => nextTurn(() => {
      if (!editor.isDestroyed) warmPaste(editor.view);
    }));
  };
  go();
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
              // Code copied from an editor that says its language becomes one code block, whole.
              if (types.includes("text/html") || types.includes("Files") || types.includes("vscode-editor-data")) return false;
              const text = data.getData("text/plain");
              if (text.length < PASTE_SLICED_FROM) return false;
              if (holdsCode(view.state.selection.$from.parent)) return false;
              event.preventDefault();
              pasteInSlices(editor, view, text);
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

