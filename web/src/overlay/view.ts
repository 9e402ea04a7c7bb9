// Puts the overlay's drawing on the screen: the sheet, scaled to fit the window and centred,
// the wait note, and the dots that carry each message of a step along its link.
import { DrawingSurface, type SurfaceHost } from "../card/render";
import type { DocLike } from "../card/render/vnode";
import type { Sheet } from "../engine";

const MARGIN = 28;
/** Larger than this the handwriting looks blown up. */
const MAX_SCALE = 1.3;
const TRAVEL_MS = 1000;
const GAP_MS = 250;

export function fitScale(w: number, h: number, roomW: number, roomH: number): number {
  if (w <= 0 || h <= 0) return 1;
  return Math.max(0.2, Math.min(MAX_SCALE, (roomW - 2 * MARGIN) / w, (roomH - 2 * MARGIN) / h));
}

/** The point a share `t` (0…1) of the way along a polyline. */
export function alongTrack(pts: [number, number][], t: number): [number, number] {
  if (pts.length === 0) return [0, 0];
  const lens = pts.slice(1).map((p, i) => Math.hypot(p[0] - pts[i][0], p[1] - pts[i][1]));
  const total = lens.reduce((a, b) => a + b, 0);
  let left = Math.max(0, Math.min(1, t)) * total;
  for (let i = 0; i < lens.length; i++) {
    if (left <= lens[i] || i === lens.length - 1) {
      const k = lens[i] === 0 ? 1 : Math.min(1, left / lens[i]);
      return [pts[i][0] + (pts[i + 1][0] - pts[i][0]) * k, pts[i][1] + (pts[i + 1][1] - pts[i][1]) * k];
    }
    left -= lens[i];
  }
  return pts[pts.length - 1];
}

export class OverlayView {
  private readonly surface: DrawingSurface;
  private readonly moving = new WeakSet<Element>();
  private pending: (() => Sheet) | null | undefined = undefined;
  private frame = 0;

  constructor(
    private readonly host: HTMLElement,
    private readonly note: HTMLElement,
    private readonly win: Window,
  ) {
    this.surface = new DrawingSurface(host as unknown as SurfaceHost, win.document as unknown as DocLike);
  }

  /** Shows a drawing at the next frame; a burst of lines draws once. */
  show(draw: (() => Sheet) | null): void {
    this.pending = draw;
    if (this.frame === 0) this.frame = this.win.requestAnimationFrame(() => this.flush());
  }

  flush(): void {
    this.frame = 0;
    const draw = this.pending;
    this.pending = undefined;
    if (draw === undefined) return;
    if (draw === null) {
      this.surface.clear();
      return;
    }
    const sheet = draw();
    const k = fitScale(sheet.w, sheet.h, this.win.innerWidth, this.win.innerHeight);
    const tree = { ...sheet.tree, attrs: { ...sheet.tree.attrs, width: Math.round(sheet.w * k), height: Math.round(sheet.h * k) } };
    this.surface.show(tree);
    this.startSends();
  }

  wait(text: string | null): void {
    this.note.replaceChildren();
    if (text === null) {
      this.note.hidden = true;
      return;
    }
    const dot = this.win.document.createElement("span");
    dot.className = "pencil";
    this.note.append(dot, this.win.document.createTextNode(text));
    this.note.hidden = false;
  }

  /** Moves each newly drawn message dot from its link's start to its end, one after another. */
  private startSends(): void {
    const dots = [...this.host.querySelectorAll("g.send[data-track]")].filter((el) => !this.moving.has(el));
    const start = this.win.performance.now();
    for (const el of dots) {
      this.moving.add(el);
      const pts = (el.getAttribute("data-track") ?? "")
        .split(" ")
        .map((p) => p.split(",").map(Number) as [number, number])
        .filter((p) => p.length === 2 && p.every(Number.isFinite));
      if (pts.length < 2) continue;
      const delay = Number(el.getAttribute("data-order") ?? 0) * (TRAVEL_MS + GAP_MS);
      const place = (t: number) => {
        const [x, y] = alongTrack(pts, t);
        el.setAttribute("transform", `translate(${x.toFixed(1)} ${y.toFixed(1)})`);
      };
      place(0);
      el.setAttribute("opacity", delay > 0 ? "0" : "1");
      const tick = (now: number) => {
        if (!el.isConnected) return;
        const t = (now - start - delay) / TRAVEL_MS;
        if (t < 0) {
          this.win.requestAnimationFrame(tick);
          return;
        }
        el.setAttribute("opacity", "1");
        // Eased, so the dot sets off and arrives gently.
        const e = t >= 1 ? 1 : 0.5 - Math.cos(Math.PI * t) / 2;
        place(e);
        if (t < 1) this.win.requestAnimationFrame(tick);
      };
      this.win.requestAnimationFrame(tick);
    }
  }
}
