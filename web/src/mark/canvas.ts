// The stroke's canvas on the marking page. A canvas has no pixels of its own until it is
// first drawn on: the web process makes them then, as large as the canvas (the whole
// display, four bytes a pixel), and keeps them while the page lives, hidden or not. So the
// empty canvas is never painted: it is sized afresh instead of cleared, which lets the
// pixels go, and the window between markings, and before the first, holds none.
import type { Point } from "./stroke";

/** What of a canvas element the stroke uses. */
export interface Surface {
  width: number;
  height: number;
  style: { width: string; height: string };
}

/** What of a 2D context the stroke uses. */
export interface Pen {
  setTransform(a: number, b: number, c: number, d: number, e: number, f: number): void;
  clearRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  stroke(): void;
  strokeStyle: unknown;
  lineWidth: number;
  lineCap: string;
  lineJoin: string;
}

export class StrokeCanvas {
  private painted = false;
  private width = 0;
  private height = 0;
  private ratio = 1;

  constructor(
    private readonly surface: Surface,
    private readonly pen: Pen | null,
  ) {}

  /** Sizes the canvas to a view of `width` × `height` points at `ratio` pixels a point. */
  fit(width: number, height: number, ratio: number): void {
    this.width = width;
    this.height = height;
    this.ratio = ratio || 1;
    this.surface.style.width = `${width}px`;
    this.surface.style.height = `${height}px`;
    this.size();
  }

  /** Shows `points` as the one stroke on the canvas; none leaves it empty. */
  draw(points: readonly Point[]): void {
    if (!this.pen) return;
    if (points.length === 0) {
      if (this.painted) this.size();
      return;
    }
    const pen = this.pen;
    if (this.painted) pen.clearRect(0, 0, this.width, this.height);
    this.painted = true;
    pen.strokeStyle = "rgba(108, 178, 255, 0.62)";
    pen.lineWidth = 11;
    pen.lineCap = "round";
    pen.lineJoin = "round";
    pen.beginPath();
    pen.moveTo(points[0][0], points[0][1]);
    for (const [x, y] of points.slice(1)) pen.lineTo(x, y);
    if (points.length === 1) pen.lineTo(points[0][0] + 0.01, points[0][1]);
    pen.stroke();
  }

  /** Whether the canvas holds pixels of its own. */
  holdsPixels(): boolean {
    return this.painted;
  }

  // Setting the size, even to the one it has, empties the canvas and lets its pixels go.
  private size(): void {
    this.surface.width = Math.round(this.width * this.ratio);
    this.surface.height = Math.round(this.height * this.ratio);
    this.pen?.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    this.painted = false;
  }
}
