// The overlay page's state: the answer fed so far, whether it is a drawing, the step on
// show and the wait note. It hears the native side's messages and reports back what the
// panel needs to show; the view only draws what this decides.
import { FlatEngine, type Sheet } from "../engine";
import { detectDrawing, readToPage, type FromPage, type SnapshotStep, type Verdict } from "./protocol";

/** The wait note's words when the native side gives none. */
export const DEFAULT_WAIT = "Thinking it through…";

/** At most this many unusable lines are reported for one answer. */
const MAX_PROBLEMS = 5;

export interface OverlayDeps {
  send(msg: FromPage): void;
  /** Shows the drawing that `draw` makes (null: nothing). The view calls it when it paints,
   *  so a burst of lines is laid out and drawn once. */
  show(draw: (() => Sheet) | null): void;
  /** Shows the wait note with these words, or hides it (null). */
  wait(text: string | null): void;
}

export class OverlayPage {
  readonly engine = new FlatEngine();
  index = -1;
  streaming = false;
  waiting: string | null = null;
  verdict: Verdict = "undecided";
  /** The shown step follows each new step, until the user steps elsewhere. */
  private follow = true;
  /** Text held back until it is known to be a drawing. */
  private held = "";
  private problems = 0;
  private lastSnapshot = "";
  private lastWait: string | null | undefined = undefined;

  constructor(private readonly deps: OverlayDeps) {}

  handle(payload: unknown): void {
    const msg = readToPage(payload);
    if ("error" in msg) {
      this.deps.send({ type: "error", message: msg.error });
      return;
    }
    switch (msg.fn) {
      case "reset":
      case "clear":
        this.reset();
        break;
      case "waiting":
        this.setWaiting(msg.args[0] ? msg.args[1] || DEFAULT_WAIT : null);
        break;
      case "feed":
        this.feed(msg.args[0]);
        break;
      case "end":
        this.end();
        break;
      case "next":
        this.goTo(this.index + 1);
        break;
      case "prev":
        this.goTo(this.index - 1);
        break;
      case "goto":
        this.goTo(msg.args[0]);
        break;
    }
  }

  get stepCount(): number {
    return this.engine.diagram.steps.length;
  }

  private reset(): void {
    this.engine.reset();
    this.index = -1;
    this.streaming = false;
    this.verdict = "undecided";
    this.follow = true;
    this.held = "";
    this.problems = 0;
    this.setWaiting(null);
    this.deps.show(null);
    this.report();
  }

  private setWaiting(text: string | null): void {
    this.waiting = text;
    this.deps.wait(text);
    if (text === this.lastWait) return;
    this.lastWait = text;
    this.deps.send(text === null ? { type: "waitInfo" } : { type: "waitInfo", value: text });
  }

  private feed(text: string): void {
    this.streaming = true;
    if (this.verdict === "no") {
      this.report();
      return;
    }
    if (this.verdict === "undecided") {
      this.held += text;
      this.verdict = detectDrawing(this.held, false);
      if (this.verdict !== "yes") {
        this.report();
        return;
      }
      text = this.held;
      this.held = "";
    }
    this.take(this.engine.feed(text));
  }

  private end(): void {
    this.streaming = false;
    if (this.verdict === "undecided") {
      this.verdict = detectDrawing(this.held, true);
      if (this.verdict === "yes") this.take(this.engine.feed(this.held));
      this.held = "";
    }
    if (this.verdict === "yes") this.take(this.engine.end());
    else this.report();
  }

  private take(problems: string[]): void {
    for (const p of problems) {
      if (this.problems++ >= MAX_PROBLEMS) break;
      this.deps.send({ type: "error", message: `a diagram line was skipped: ${p}` });
    }
    const count = this.stepCount;
    if (count > 0 && (this.follow || this.index < 0)) this.index = count - 1;
    if (this.engine.hasContent && this.waiting !== null) this.setWaiting(null);
    this.draw();
    this.report();
  }

  private goTo(k: number): void {
    const count = this.stepCount;
    if (k < 0 || k >= count || k === this.index) return;
    this.index = k;
    this.follow = k === count - 1;
    this.draw();
    this.report();
  }

  private draw(): void {
    const k = this.index;
    this.deps.show(this.engine.hasContent ? () => this.engine.sheet(k) : null);
  }

  /** Sends the snapshot when anything in it changed since the last one. */
  report(): void {
    const steps: SnapshotStep[] = this.verdict === "yes" ? this.engine.steps : [];
    const msg: FromPage = {
      type: "snapshot",
      title: this.verdict === "yes" ? this.engine.title : "",
      index: steps.length > 0 ? this.index : -1,
      streaming: this.streaming,
      steps,
    };
    const text = JSON.stringify(msg);
    if (text === this.lastSnapshot) return;
    this.lastSnapshot = text;
    this.deps.send(msg);
  }
}
