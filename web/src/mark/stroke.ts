// The stroke of a marking as the mark page keeps it: the points from the native side's
// "mark-stroke" messages (or from the page's own pointer), in the page's points.

export type Point = [number, number];

export interface StrokeMessage {
  points: Point[];
  done: boolean;
}

/**
 * Reads a "mark-stroke" payload. Pairs with a coordinate that is not a finite number
 * (the native side writes those as null) are left out; anything not shaped like a
 * message gives null.
 */
export function readStrokeMessage(payload: unknown): StrokeMessage | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { points, done } = payload as { points?: unknown; done?: unknown };
  if (!Array.isArray(points) || typeof done !== "boolean") return null;
  const out: Point[] = [];
  for (const pair of points) {
    if (!Array.isArray(pair) || pair.length !== 2) continue;
    const [x, y] = pair;
    if (typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y))
      out.push([x, y]);
  }
  return { points: out, done };
}

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The bounding box of the points, or null without any. */
export function boxOf(points: readonly Point[]): Box | null {
  if (points.length === 0) return null;
  let [left, top] = points[0];
  let right = left;
  let bottom = top;
  for (const [x, y] of points) {
    left = Math.min(left, x);
    right = Math.max(right, x);
    top = Math.min(top, y);
    bottom = Math.max(bottom, y);
  }
  return { left, top, right, bottom };
}

/**
 * Where the question box goes: below the stroke when it fits in the view, else above it,
 * its left edge under the stroke's, always kept inside the view.
 */
export function questionBoxAt(
  box: Box | null,
  view: { width: number; height: number },
  size: { width: number; height: number },
  gap = 14,
): { left: number; top: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
  if (!box) return { left: clamp((view.width - size.width) / 2, 8, view.width - size.width - 8), top: clamp((view.height - size.height) / 2, 8, view.height - size.height - 8) };
  let top = box.bottom + gap;
  if (top + size.height > view.height - 8) top = box.top - gap - size.height;
  return {
    left: clamp(box.left, 8, view.width - size.width - 8),
    top: clamp(top, 8, view.height - size.height - 8),
  };
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/**
 * Calls `expire` once `ms` have passed since the last kick. A stroke whose end never
 * comes (the grab was lost, the pointer left) must not keep the mark window up forever.
 */
export class Watchdog {
  private handle: unknown = null;

  constructor(
    private readonly ms: number,
    private readonly expire: () => void,
    private readonly timers: Timers = realTimers,
  ) {}

  kick(): void {
    this.stop();
    this.handle = this.timers.set(() => {
      this.handle = null;
      this.expire();
    }, this.ms);
  }

  stop(): void {
    if (this.handle !== null) this.timers.clear(this.handle);
    this.handle = null;
  }

  get armed(): boolean {
    return this.handle !== null;
  }
}
