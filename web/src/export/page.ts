// The export page's side of the export calls. The native side sends "export-call"
// {id, fn, args}; each call is answered once with export_reply {id, ok, value}:
// - "load" [scene, question, exportMode]: takes a whole answer script, shows it in the
//   export look and answers {width, height, steps} once the fonts and one paint are done;
// - "step" [index, animate]: shows that step (clamped); with animate the step's new shapes
//   are drawn in one after another, held at time 0, and the answer says how long the
//   drawing takes: {duration, drawn, loops};
// - "seek" [ms]: moves the drawing-in to that time; true once it is complete;
// - "frame" []: waits for one paint.
// It draws with the card's own renderer, so a file shows what the card showed.
import { CardRenderer, WordsCard } from "../card/render";
import { parseScript } from "../card/script";
import type { VElement } from "../card/render/vnode";

export interface ExportCall {
  id: number;
  fn: string;
  args: unknown[];
}

export function readExportCall(payload: unknown): ExportCall | null {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.id !== "number" || !Number.isInteger(p.id) || p.id < 1 || typeof p.fn !== "string") return null;
  return { id: p.id, fn: p.fn, args: Array.isArray(p.args) ? p.args : [] };
}

// Layout of the export look, in points (CSS pixels): the drawing at the card's scale, a
// header for the question and title, the step's caption and the product's mark.
export const EXPORT_LAYOUT = {
  pad: 24,
  header: 92,
  say: 76,
  brand: 30,
  maxW: 760,
  maxH: 520,
  minW: 420,
  wordsW: 600,
  wordsH: 640,
};

// How the shapes of one step are drawn in: one after another, each over its own time.
export const DRAW_IN = { strokeMs: 900, fadeMs: 600, gapMs: 350, holdMs: 1200 };

/** What the page shows; the view draws it. */
export interface ExportShow {
  family: "drawing" | "words";
  question: string;
  title: string;
  brand: boolean;
  index: number;
  stepTitle: string;
  stepSub: string;
  say: string;
  drawing: VElement | null;
  words: WordsCard | null;
  animate: boolean;
}

/** The DOM side of the page, behind an interface so the calls can be tested without one. */
export interface ExportView {
  show(state: ExportShow): void;
  /** Starts the fresh shapes' drawing-in, held at 0; the time it takes in ms. */
  prepareAnimation(gapMs: number): number;
  /** Moves the drawing-in to `ms`. */
  seek(ms: number): void;
  /** Resolves after the fonts are loaded. */
  fontsReady(): Promise<void>;
  /** Resolves after one paint (two animation frames, or 100 ms if sooner). */
  paint(): Promise<void>;
  /** Sets the print page size to the page's size in points. */
  setPageSize(width: number, height: number): void;
}

function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

export class ExportPage {
  private renderer = new CardRenderer();
  private words: WordsCard | null = null;
  private family: "drawing" | "words" = "drawing";
  private question = "";
  private brand = true;
  private index = 0;
  private duration = 0;

  constructor(private readonly view: ExportView) {}

  get steps(): number {
    return this.family === "words" ? 1 : this.renderer.stepCount;
  }

  /** Runs one call; resolves with the reply value or rejects with the error's text. */
  async run(fn: string, args: unknown[]): Promise<unknown> {
    switch (fn) {
      case "load":
        return this.load(str(args[0]), str(args[1]), args[2] !== false);
      case "step":
        return this.step(args[0], args[1] === true);
      case "seek":
        return this.seek(args[0]);
      case "frame":
        await this.view.paint();
        return true;
      default:
        throw new Error(`no export call ${fn}`);
    }
  }

  size(): { width: number; height: number } {
    const L = EXPORT_LAYOUT;
    const chrome = L.header + L.say + (this.brand ? L.brand : 0) + 2 * L.pad;
    if (this.family === "words") return { width: L.wordsW + 2 * L.pad, height: L.wordsH + chrome - L.say };
    const { width: w, height: h } = this.renderer.scene;
    const k = Math.min(1, L.maxW / w, L.maxH / h);
    const dw = Math.max(L.minW, Math.round(w * k));
    return { width: dw + 2 * L.pad, height: Math.round(h * k) + chrome };
  }

  private async load(scene: string, question: string, exportMode: boolean) {
    this.question = question;
    this.brand = exportMode;
    this.renderer = new CardRenderer();
    this.words = null;
    this.family = "drawing";
    const lines = parseScript(scene).lines;
    const first = lines.find((l) => l.kind !== "");
    if (first?.kind === "words") {
      this.family = "words";
      this.words = new WordsCard();
      for (const l of lines) this.words.add(l);
    } else {
      for (const l of lines) this.renderer.add(l);
    }
    this.index = Math.max(0, this.steps - 1);
    const { width, height } = this.size();
    this.view.setPageSize(width, height);
    this.render(false);
    await this.view.fontsReady();
    await this.view.paint();
    return { width, height, steps: this.steps };
  }

  private title(): string {
    return this.family === "words" ? (this.words?.title ?? "") : (this.renderer.scene.card?.title ?? "");
  }

  private render(animate: boolean): void {
    const info = this.family === "drawing" ? this.renderer.step(this.index) : undefined;
    this.view.show({
      family: this.family,
      question: this.question,
      title: this.title(),
      brand: this.brand,
      index: this.index,
      stepTitle: info?.title ?? "",
      stepSub: info?.sub ?? "",
      say: info?.say ?? "",
      drawing: this.family === "drawing" && this.steps > 0 ? this.renderer.seek(this.index, animate) : null,
      words: this.words,
      animate,
    });
  }

  private async step(index: unknown, animate: boolean) {
    const count = this.steps;
    const k = typeof index === "number" && Number.isFinite(index) ? Math.floor(index) : 0;
    this.index = Math.max(0, Math.min(count - 1, k));
    this.render(animate && this.family === "drawing");
    if (!animate || this.family !== "drawing") {
      this.duration = 0;
      await this.view.paint();
      return { duration: 0, drawn: false, loops: false };
    }
    const drawMs = this.view.prepareAnimation(DRAW_IN.gapMs);
    this.duration = drawMs;
    this.view.seek(0);
    await this.view.paint();
    return { duration: drawMs + DRAW_IN.holdMs, drawn: drawMs > 0, loops: false };
  }

  private async seek(ms: unknown) {
    const t = typeof ms === "number" && Number.isFinite(ms) ? Math.max(0, ms) : 0;
    this.view.seek(t);
    await this.view.paint();
    return t >= this.duration;
  }
}
