// The notes page's list of a view: read from the native side a page of rows at a time
// ("notes_list", which sorts and cuts the bodies to what a row shows), and drawn as a
// window over the rows, so that only the rows on the screen (and a margin) are in the
// page, whatever the size of the store.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { failureText } from "./debounce";
import { displayTitle, preview, readNote, type Folder, type Note, type View } from "./model";
import "./NotesList.css";

/** Rows asked for in one call. */
export const PAGE_ROWS = 100;
// Pages kept on either side of the ones on the screen.
const KEEP_AROUND = 3;
// The height of a row not drawn yet, until rows have been measured.
const GUESS_HEIGHT = 76;
// Drawn beyond the visible part of the list, above and below.
const MARGIN = 600;

export interface ListPage {
  total: number;
  offset: number;
  rows: Note[];
  folders: Folder[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The "notes_list" reply; anything unreadable in it is left out. */
export function readListPage(reply: unknown): ListPage {
  const r = isObject(reply) ? reply : {};
  const whole = (v: unknown) => (typeof v === "number" && Number.isInteger(v) && v >= 0 ? v : 0);
  const rows = (Array.isArray(r.rows) ? r.rows : []).map(readNote).filter((n): n is Note => n !== undefined);
  const folders: Folder[] = [];
  for (const f of Array.isArray(r.folders) ? r.folders : []) {
    if (isObject(f) && typeof f.id === "string" && f.id !== "" && f.deletedAt === undefined) {
      folders.push({ id: f.id, name: typeof f.name === "string" ? f.name : "" });
    }
  }
  return { total: whole(r.total), offset: whole(r.offset), rows, folders };
}

export function listArgs(view: View, offset: number, limit: number): Record<string, unknown> {
  return view.kind === "folder"
    ? { view: "folder", folder: view.id, offset, limit }
    : { view: view.kind, offset, limit };
}

const sameId = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/**
 * The rows of one view as far as they were read. `total` is undefined until the first
 * page has come. After `refresh` the old rows stay shown until their new pages come, and
 * answers to calls made before it are dropped (they may miss a note made since).
 */
export class NoteRows {
  total: number | undefined;
  private pages = new Map<number, Note[]>();
  private old = new Map<number, Note[]>();
  private asked = new Set<number>();
  private round = 0;
  private wanted: [number, number] = [0, 0];
  private gone = false;

  constructor(
    readonly view: View,
    private readonly hooks: { changed: () => void; folders: (f: Folder[]) => void; failed: (text: string) => void },
  ) {}

  row(i: number): Note | undefined {
    const p = Math.floor(i / PAGE_ROWS);
    return (this.pages.get(p) ?? this.old.get(p))?.[i - p * PAGE_ROWS];
  }

  /** Asks for the pages of rows `first` to `last` that are missing, and lets go of far ones. */
  want(first: number, last: number) {
    const from = Math.floor(Math.max(0, first) / PAGE_ROWS);
    const to = Math.floor(Math.max(0, last) / PAGE_ROWS);
    this.wanted = [from, to];
    for (let p = from; p <= to; p++) if (!this.pages.has(p) && !this.asked.has(p)) this.ask(p);
    for (const map of [this.pages, this.old])
      for (const p of [...map.keys()]) if (p < from - KEEP_AROUND || p > to + KEEP_AROUND) map.delete(p);
  }

  /** Reads the rows on the screen again (the store changed). */
  refresh() {
    this.round += 1;
    for (const [p, rows] of this.pages) this.old.set(p, rows);
    this.pages.clear();
    this.asked.clear();
    this.want(this.wanted[0] * PAGE_ROWS, this.wanted[1] * PAGE_ROWS);
  }

  /** Shows a changed note in its row at once, until the next read puts it in its place. */
  patch(note: Note) {
    for (const map of [this.pages, this.old])
      for (const rows of map.values()) {
        const i = rows.findIndex((n) => sameId(n.id, note.id));
        if (i >= 0) rows[i] = note;
      }
  }

  stop() {
    this.gone = true;
  }

  private ask(p: number) {
    const round = this.round;
    this.asked.add(p);
    invoke("notes_list", listArgs(this.view, p * PAGE_ROWS, PAGE_ROWS)).then(
      (reply) => {
        if (this.gone || round !== this.round) return;
        const page = readListPage(reply);
        this.total = page.total;
        this.pages.set(p, page.rows);
        this.old.delete(p);
        // Rows past the end of a shorter list are no longer there.
        for (const q of [...this.old.keys()]) if (q * PAGE_ROWS >= page.total) this.old.delete(q);
        this.hooks.folders(page.folders);
        this.hooks.changed();
      },
      (err) => {
        if (this.gone || round !== this.round) return;
        this.asked.delete(p);
        this.hooks.failed(failureText(err));
      },
    );
  }
}

/** The list's rows, drawn only where they can be seen; `scroller` is the element that scrolls. */
export function NoteRowsList({
  rows,
  selected,
  onPick,
  scroller,
}: {
  rows: NoteRows;
  selected?: string;
  onPick: (id: string) => void;
  scroller: { current: HTMLElement | null };
}) {
  const box = useRef<HTMLUListElement>(null);
  // Measured heights by row number (titles wrap, so rows differ), and the height taken for
  // the rows not measured yet: set once from the first rows measured, so that the guessed
  // part of the list keeps its size.
  const heights = useRef(new Map<number, number>());
  const guessed = useRef(0);
  const [, redraw] = useState(0);
  const [place, setPlace] = useState({ top: 0, height: 0 });

  // Follows the scrolling and the size of the list, one update per frame.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      const offset = box.current ? box.current.offsetTop : 0;
      setPlace({ top: el.scrollTop - offset, height: el.clientHeight });
    };
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener("scroll", soon, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(soon);
    resized?.observe(el);
    return () => {
      el.removeEventListener("scroll", soon);
      resized?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [scroller.current]);

  const total = rows.total ?? 0;
  const guess = guessed.current || GUESS_HEIGHT;
  const heightOf = (i: number) => heights.current.get(i) ?? guess;
  // A list without a layout (no height yet) draws a screenful as if it had one.
  const seen = place.height > 0 ? place.height : 800;
  const from = Math.max(0, place.top - MARGIN);
  const to = Math.max(0, place.top) + seen + MARGIN;
  // Rows are placed from the top down to the end of what is drawn; the height of the rest
  // is guessed, so that the work does not grow with the size of the store.
  const drawn: { i: number; y: number }[] = [];
  let y = 0;
  let i = 0;
  for (; i < total && y < to; i++) {
    const h = heightOf(i);
    if (y + h > from) drawn.push({ i, y });
    y += h;
  }
  const full = y + (total - i) * guess;
  const first = drawn.length ? drawn[0].i : 0;
  const last = drawn.length ? drawn[drawn.length - 1].i : 0;

  useLayoutEffect(() => {
    rows.want(first, last);
    // Rows measured for the first time, or grown or shrunk, move the ones after them; the
    // list scrolls by what changed above its visible part, so that what is seen stays put.
    let moved = false;
    let above = 0;
    const tops = new Map(drawn.map((d) => [d.i, d.y]));
    for (const li of box.current?.querySelectorAll<HTMLLIElement>("li[data-i]") ?? []) {
      const h = li.offsetHeight;
      const i = Number(li.dataset.i);
      if (h > 0 && heights.current.get(i) !== h) {
        const was = heightOf(i);
        heights.current.set(i, h);
        moved = true;
        if ((tops.get(i) ?? 0) + was <= place.top) above += h - was;
      }
    }
    if (!guessed.current && heights.current.size > 0) {
      const all = [...heights.current.values()];
      guessed.current = all.reduce((a, b) => a + b, 0) / all.length;
    }
    if (above !== 0 && scroller.current) scroller.current.scrollTop += above;
    if (moved) redraw((t) => t + 1);
  });

  return (
    <ul class="note-rows" ref={box} style={{ height: `${full}px` }}>
      {drawn.map(({ i, y }) => {
        const n = rows.row(i);
        if (!n) return <li key={`row-${i}`} class="note-row-waiting" style={{ top: `${y}px`, height: `${heightOf(i)}px` }} aria-hidden="true" />;
        return (
          <li key={n.id} data-i={i} style={{ top: `${y}px` }}>
            <button
              type="button"
              class={`note-item color-${n.color}`}
              aria-current={selected !== undefined && sameId(n.id, selected) ? "true" : undefined}
              onClick={() => onPick(n.id)}
            >
              <span class="note-item-title" dir="auto">
                {n.isPinned && <span class="note-pin" aria-label="Pinned">★ </span>}
                {displayTitle(n)}
              </span>
              <span class="note-item-preview" dir="auto">
                {preview(n)}
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
