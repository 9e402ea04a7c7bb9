// Holds the latest value to save and hands it on once the typing has paused,
// or at once when the page asks (a note is left, the page goes away). Only the
// newest value is kept: each save carries the whole state, so older ones add
// nothing.

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class Debounced<T> {
  private value: T | undefined;
  private has = false;
  private handle: unknown;

  constructor(
    private readonly run: (value: T) => void,
    private readonly delayMs: number,
    private readonly timers: Timers = realTimers,
  ) {}

  /** True while a value waits to be handed on. */
  get pending(): boolean {
    return this.has;
  }

  /** Replaces the waiting value and starts the wait again. */
  push(value: T): void {
    this.value = value;
    this.has = true;
    if (this.handle !== undefined) this.timers.clear(this.handle);
    this.handle = this.timers.set(() => this.flush(), this.delayMs);
  }

  /** Hands on the waiting value now; does nothing when there is none. */
  flush(): void {
    this.stopTimer();
    if (!this.has) return;
    const value = this.value as T;
    this.value = undefined;
    this.has = false;
    this.run(value);
  }

  /** Drops the waiting value without handing it on. */
  cancel(): void {
    this.stopTimer();
    this.value = undefined;
    this.has = false;
  }

  private stopTimer(): void {
    if (this.handle !== undefined) this.timers.clear(this.handle);
    this.handle = undefined;
  }
}

/** The native side's failure sentence of a rejected call. */
export function failureText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
