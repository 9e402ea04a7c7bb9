// What the card page knows and does, apart from the DOM: it takes the native side's "nb"
// messages, reads the streamed answer line by line, keeps the step on show, and reports
// back through "card_event" (ready, size, snapshots, the pointer spot, the user's actions).
// The view only draws what this holds and calls its methods.
import { CardRenderer, type StepInfo } from "./render";
import { LineSplitter, parseLine } from "./script";
import { WordsCard } from "./render/words";
import type { VElement } from "./render/vnode";

export type Family = "none" | "drawing" | "words" | "3d";
export const LEVELS = ["kid", "normal", "expert"] as const;
export type LevelName = (typeof LEVELS)[number];
export const FORMATS = ["png", "pdf", "mp4"] as const;

export interface QuizQuestion {
  question: string;
  choices: string[];
  answer: number;
  why: string;
}

export interface QuizState {
  status: "idle" | "loading" | "open" | "error";
  questions: QuizQuestion[];
  /** The question on show; equal to the number of questions for the score. */
  index: number;
  /** The choice picked for each question so far. */
  picks: number[];
  error: string;
}

export interface CardDeps {
  /** Sends one message to the native side ("card_event" {msg}). */
  send(msg: Record<string, unknown>): void;
  /** Asks the native side for a quiz ("card_quiz"). */
  quiz(args: { question: string; title: string; scene: string }): Promise<unknown>;
  /** Puts text on the clipboard. */
  copy(text: string): void;
  /** Called after every change, for the view to draw. */
  changed(): void;
  /** The height the words need, measured by the view (points). */
  wordsHeight?(): number;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

export interface CardMessage {
  fn: string;
  args: unknown[];
}

/** Reads an "nb" payload; none when it is not {fn: text, args: array}. */
export function readCardMessage(payload: unknown): CardMessage | null {
  if (payload === null || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.fn !== "string") return null;
  return { fn: p.fn, args: Array.isArray(p.args) ? p.args : [] };
}

function str(v: unknown): string {
  return typeof v === "string" ? v : "";
}

/** A quiz as the native side returns it, checked again: the page draws only what fits. */
export function readQuiz(v: unknown): QuizQuestion[] {
  const list = v !== null && typeof v === "object" && Array.isArray((v as { questions?: unknown }).questions) ? (v as { questions: unknown[] }).questions : [];
  const out: QuizQuestion[] = [];
  for (const q of list) {
    if (q === null || typeof q !== "object") continue;
    const o = q as Record<string, unknown>;
    const choices = Array.isArray(o.choices) ? o.choices.filter((c): c is string => typeof c === "string") : [];
    const answer = typeof o.answer === "number" && Number.isInteger(o.answer) ? o.answer : -1;
    if (typeof o.question !== "string" || choices.length < 2 || answer < 0 || answer >= choices.length) continue;
    out.push({ question: o.question, choices, answer, why: str(o.why) });
  }
  return out;
}

// Layout of the card window, in points: the page asks for the size its drawing needs.
export const LAYOUT = {
  margin: 14,
  pad: 18,
  header: 86,
  say: 72,
  strip: 58,
  followup: 50,
  maxW: 760,
  maxH: 520,
  wordsW: 560,
};

const REPLAY_STEP_MS = 2600;

/** A whole answer kept aside while a follow-up is asked. */
interface KeptAnswer {
  question: string;
  family: Family;
  renderer: CardRenderer;
  words: WordsCard;
  script: string;
  index: number;
  skipped: number;
  level: CardPage["level"];
  linesDrawn: number;
}

export class CardPage {
  question = "";
  followup = false;
  family: Family = "none";
  streaming = false;
  started = false;
  failure: string | null = null;
  waiting: string | null = null;
  level: { current: LevelName | null; levels: LevelName[]; busy: boolean } = { current: null, levels: [], busy: false };
  index = 0;
  skipped = 0;
  /** The answer script as the card got it. */
  script = "";
  saved: { status: string; message: string } | null = null;
  shared: { status: string; message: string; link: string } | null = null;
  /** A share was asked for and its answer has not come yet. */
  sharing = false;
  exported: { ok: boolean; message: string } | null = null;
  exporting: { fraction: number | null; label: string } | null = null;
  quiz: QuizState = { status: "idle", questions: [], index: 0, picks: [], error: "" };
  renderer = new CardRenderer();
  words = new WordsCard();

  private splitter = new LineSplitter();
  private follow = true;
  private want3dSent = false;
  private lastSnapshot = "";
  private lastSize = "";
  private lastPoint: string | undefined = undefined;
  private lastStep = -1;
  private replayTimer: unknown = null;
  private quizRun = 0;
  // The drawing is drawn again only when a line was added or another step is shown.
  private linesDrawn = 0;
  private drawn: { key: string; tree: VElement } | null = null;
  /** The whole answer that was on show when a follow-up began, until the follow-up ends. */
  private previous: KeptAnswer | null = null;
  /** The answer on show is that earlier one, brought back after the follow-up failed. */
  restored = false;

  constructor(private readonly deps: CardDeps) {}

  private keptAnswer(): KeptAnswer {
    return {
      question: this.question,
      family: this.family,
      renderer: this.renderer,
      words: this.words,
      script: this.script,
      index: this.index,
      skipped: this.skipped,
      level: this.level,
      linesDrawn: this.linesDrawn,
    };
  }

  private restore(kept: KeptAnswer): void {
    this.question = kept.question;
    this.family = kept.family;
    this.renderer = kept.renderer;
    this.words = kept.words;
    this.script = kept.script;
    this.index = kept.index;
    this.skipped = kept.skipped;
    this.level = { ...kept.level, busy: false };
    this.linesDrawn = kept.linesDrawn;
    this.drawn = null;
    this.splitter = new LineSplitter();
    this.follow = this.index === this.renderer.stepCount - 1;
    this.lastPoint = undefined;
    this.lastStep = -1;
    this.restored = true;
  }

  // Messages from the native side ----------------------------------------------------

  handle(payload: unknown): void {
    const msg = readCardMessage(payload);
    if (!msg) {
      console.warn("card: a message that is not {fn, args}", payload);
      return;
    }
    const a = msg.args;
    switch (msg.fn) {
      case "reset":
        this.reset(a[0] === true);
        break;
      case "setFollowup":
        this.followup = a[0] === true;
        break;
      case "start":
        this.start(str(a[0]));
        break;
      case "level":
        this.setLevel(a[0], a[1], a[2]);
        break;
      case "feed":
        this.feed(str(a[0]));
        break;
      case "end":
        this.end();
        break;
      case "failed":
        this.fail(str(a[0]));
        break;
      case "waiting":
        this.waiting = a[0] === true ? str(a[1]) : null;
        break;
      case "saved":
        this.saved = { status: str(a[0]), message: str(a[1]) };
        break;
      case "shared":
        this.sharing = false;
        this.shared = { status: str(a[0]), message: str(a[1]), link: str(a[2]) };
        break;
      case "exported":
        this.exporting = null;
        this.exported = { ok: a[0] === true, message: str(a[1]) };
        break;
      case "exporting":
        this.exported = null;
        this.exporting = { fraction: typeof a[0] === "number" && Number.isFinite(a[0]) ? Math.min(1, Math.max(0, a[0])) : null, label: str(a[1]) };
        break;
      case "quizPreview":
        this.quizPreview(a[0], a[1], a[2]);
        break;
      case "quizClose":
        this.closeQuiz();
        break;
      default:
        console.warn(`card: no page function "${msg.fn}"`);
        return;
    }
    this.report();
  }

  /** Clears the card for the next answer. With `keep` (a follow-up), the whole answer on show
   * is kept aside until the next one is complete: when that one fails, however far it came
   * (refused, cut off midway, stopped), the kept answer comes back with the failure below
   * it, so that the user keeps what they were reading. */
  reset(keep = false): void {
    this.previous = keep && (this.done || this.restored) ? this.keptAnswer() : null;
    this.restored = false;
    this.stopReplay();
    this.question = "";
    this.family = "none";
    this.streaming = false;
    this.started = false;
    this.failure = null;
    this.waiting = null;
    this.index = 0;
    this.skipped = 0;
    this.script = "";
    this.saved = null;
    this.shared = null;
    this.sharing = false;
    this.exported = null;
    this.exporting = null;
    this.quiz = { status: "idle", questions: [], index: 0, picks: [], error: "" };
    this.quizRun++;
    this.renderer = new CardRenderer();
    this.words = new WordsCard();
    this.linesDrawn = 0;
    this.drawn = null;
    this.splitter = new LineSplitter();
    this.follow = true;
    this.want3dSent = false;
    this.lastPoint = undefined;
    this.lastStep = -1;
  }

  private start(question: string): void {
    this.question = question;
    this.started = true;
    this.streaming = true;
    this.failure = null;
  }

  private setLevel(current: unknown, levels: unknown, busy: unknown): void {
    const isLevel = (v: unknown): v is LevelName => typeof v === "string" && (LEVELS as readonly string[]).includes(v);
    const list = Array.isArray(levels) ? levels.filter(isLevel) : [];
    this.level = { current: isLevel(current) ? current : null, levels: LEVELS.filter((l) => list.includes(l)), busy: busy === true };
  }

  private feed(piece: string): void {
    if (piece === "") return;
    // A feed without "start" (a replay that skipped it) still streams.
    this.started = true;
    this.streaming = true;
    this.waiting = null;
    this.script += piece;
    for (const raw of this.splitter.push(piece)) this.takeLine(raw);
  }

  private end(): void {
    this.previous = null;
    for (const raw of this.splitter.finish()) this.takeLine(raw);
    this.streaming = false;
    this.waiting = null;
    this.level = { ...this.level, busy: false };
  }

  private fail(message: string): void {
    // A follow-up that failed leaves the earlier answer on show, in place of what of it came.
    const kept = this.previous;
    this.previous = null;
    if (kept) this.restore(kept);
    for (const raw of this.splitter.finish()) this.takeLine(raw);
    this.streaming = false;
    this.waiting = null;
    this.level = { ...this.level, busy: false };
    this.failure = message === "" ? "Something went wrong." : message;
  }

  private takeLine(raw: string): void {
    const r = parseLine(raw);
    if (!r.ok) {
      if (r.reason !== "empty") this.skipped++;
      return;
    }
    const { kind } = r.line;
    if (this.family === "none") {
      this.family = kind === "words" ? "words" : kind === "3d" || kind === "want3d" ? "3d" : "drawing";
    }
    if (this.family === "words") {
      if (!this.words.add(r.line)) this.skipped++;
      return;
    }
    const before = this.renderer.stepCount;
    if (!this.renderer.add(r.line)) {
      this.skipped++;
      return;
    }
    this.linesDrawn++;
    const want = this.renderer.scene.want3d;
    if (want && !this.want3dSent) {
      this.want3dSent = true;
      this.deps.send({ type: "want3d", why: want.why });
    }
    if (this.family === "3d" && this.renderer.stepCount > 0) this.family = "drawing";
    if (this.renderer.stepCount > before && this.follow) this.index = this.renderer.stepCount - 1;
  }

  // What the page reports ------------------------------------------------------------

  /** The steps as the native side reads them: a title and a caption each. */
  steps(): { title: string; caption: string }[] {
    if (this.family === "words") return this.words.steps();
    return this.renderer.scene.steps.map((s) => ({ title: s.info.title, caption: s.info.say }));
  }

  title(): string {
    return this.family === "words" ? this.words.title : (this.renderer.scene.card?.title ?? "");
  }

  stepInfo(k = this.index): StepInfo | undefined {
    return this.family === "drawing" ? this.renderer.step(k) : undefined;
  }

  /** The size of the card window the page wants. */
  size(): { width: number; height: number; margin: number; strip: number } {
    const L = LAYOUT;
    const chrome = L.header + L.strip + (this.followup ? L.followup : 0) + 2 * L.margin;
    if (this.family === "drawing") {
      const { width: w, height: h } = this.renderer.scene;
      const k = Math.min(1, L.maxW / w, L.maxH / h);
      const dw = Math.max(360, Math.round(w * k));
      return { width: dw + 2 * L.pad + 2 * L.margin, height: Math.round(h * k) + L.say + chrome, margin: L.margin, strip: L.strip };
    }
    const width = L.wordsW + 2 * L.pad + 2 * L.margin;
    if (this.family === "words") {
      const need = Math.min(640, Math.max(160, this.deps.wordsHeight?.() ?? 360));
      return { width, height: need + chrome, margin: L.margin, strip: L.strip };
    }
    return { width, height: 200 + chrome, margin: L.margin, strip: L.strip };
  }

  /** Sends what changed: size, snapshot, and the pointer spot and step on show. */
  report(): void {
    this.reportSize();
    const snapshot = { title: this.title(), steps: this.steps(), index: this.index, streaming: this.streaming, skipped: this.skipped };
    const snapKey = JSON.stringify(snapshot);
    if (snapKey !== this.lastSnapshot) {
      this.lastSnapshot = snapKey;
      this.deps.send({ type: "snapshot", ...snapshot });
    }
    const info = this.stepInfo();
    if (info) {
      const pointKey = JSON.stringify(info.point);
      if (pointKey !== this.lastPoint) {
        this.lastPoint = pointKey;
        this.deps.send({ type: "point", index: this.index, point: info.point });
      }
      if (this.index !== this.lastStep) {
        this.lastStep = this.index;
        const next = this.stepInfo(this.index + 1);
        this.deps.send({ type: "step", index: this.index, title: info.title, say: info.say, nextTitle: next?.title ?? "", nextSay: next?.say ?? "" });
      }
    }
    this.deps.changed();
  }

  /** Sends the size the card needs when it differs from the last one sent. The view calls
   * it again after drawing, since the height of words is known only once they are laid out. */
  reportSize(): void {
    const size = this.size();
    const sizeKey = JSON.stringify(size);
    if (sizeKey !== this.lastSize) {
      this.lastSize = sizeKey;
      this.deps.send({ type: "size", ...size });
    }
  }

  /** The drawing of the step on show. */
  drawing(): VElement | null {
    if (this.family !== "drawing" || this.renderer.stepCount === 0) return null;
    const key = `${this.linesDrawn}:${this.index}`;
    if (this.drawn?.key !== key) this.drawn = { key, tree: this.renderer.seek(this.index, true) };
    return this.drawn.tree;
  }

  /** The follow-up box is open: below a complete answer, also one brought back after a
   * follow-up failed. */
  get followupOpen(): boolean {
    return this.followup && !this.streaming && (this.done || this.restored);
  }

  /** The answer is complete and can be saved, shared, downloaded or quizzed. */
  get done(): boolean {
    return this.started && !this.streaming && this.failure === null && (this.family === "drawing" ? this.renderer.stepCount > 0 : this.family === "words");
  }

  // The user's actions ---------------------------------------------------------------

  goTo(k: number): void {
    const count = this.renderer.stepCount;
    if (this.family !== "drawing" || count === 0) return;
    this.stopReplay();
    this.index = Math.max(0, Math.min(count - 1, k));
    this.follow = this.index === count - 1;
    this.report();
  }

  /** Plays the answer again from its first step. */
  replay(): void {
    if (this.family !== "drawing" || this.streaming || !this.deps.setTimer) return;
    this.goTo(0);
    const tick = () => {
      if (this.index >= this.renderer.stepCount - 1) {
        this.replayTimer = null;
        return;
      }
      this.index++;
      this.follow = this.index === this.renderer.stepCount - 1;
      this.report();
      this.replayTimer = this.deps.setTimer!(tick, REPLAY_STEP_MS);
    };
    this.replayTimer = this.deps.setTimer(tick, REPLAY_STEP_MS);
  }

  get replaying(): boolean {
    return this.replayTimer !== null;
  }

  private stopReplay(): void {
    if (this.replayTimer !== null) this.deps.clearTimer?.(this.replayTimer);
    this.replayTimer = null;
  }

  private answer(): { scene: string; question: string; title: string } {
    return { scene: this.script, question: this.question, title: this.title() };
  }

  /** An uncaught error of the page, for the native log. */
  reportError(message: string): void {
    this.deps.send({ type: "error", message });
  }

  close(): void {
    this.deps.send({ type: "close" });
  }

  retry(): void {
    this.deps.send({ type: "retry" });
  }

  pickLevel(level: string): void {
    if (!(LEVELS as readonly string[]).includes(level) || this.streaming || this.level.busy || this.level.current === null) return;
    if (level === this.level.current) return;
    this.deps.send({ type: "level", level });
  }

  save(): void {
    if (this.saved?.status === "saved") this.deps.send({ type: "openSaved" });
    else this.deps.send({ type: "save", index: this.index, ...this.answer() });
  }

  download(format: string): void {
    if (!(FORMATS as readonly string[]).includes(format)) return;
    this.exported = null;
    this.deps.send({ type: "download", format, index: this.index, ...this.answer() });
  }

  share(): void {
    if (this.sharing) return; // one share at a time; the native side drops a second one too
    this.sharing = true;
    this.shared = null;
    this.deps.send({ type: "share", ...this.answer() });
    this.deps.changed();
  }

  openShared(): void {
    this.deps.send({ type: "shareOpen" });
  }

  reveal(): void {
    this.deps.send({ type: "reveal" });
  }

  drawIt(): void {
    if (this.family === "words") this.deps.send({ type: "drawIt" });
  }

  copyAnswer(): void {
    const text =
      this.family === "words"
        ? this.words.plainText()
        : this.steps()
            .map((s, i) => `${i + 1}. ${s.title}${s.caption ? ` — ${s.caption}` : ""}`)
            .join("\n");
    if (text !== "") this.deps.copy(text);
  }

  /** Sends a follow-up question; false when there was nothing to send. */
  askFollowup(text: string): boolean {
    const t = text.trim();
    if (t === "" || !this.followup) return false;
    this.deps.send({ type: "followup", text: t });
    return true;
  }

  // Quiz -----------------------------------------------------------------------------

  async startQuiz(): Promise<void> {
    if (!this.done || this.quiz.status === "loading") return;
    const run = ++this.quizRun;
    this.quiz = { status: "loading", questions: [], index: 0, picks: [], error: "" };
    this.deps.changed();
    let reply: unknown;
    try {
      reply = await this.deps.quiz(this.answer());
    } catch (err) {
      if (run !== this.quizRun) return;
      this.quiz = { ...this.quiz, status: "error", error: typeof err === "string" ? err : err instanceof Error ? err.message : "The quiz did not come." };
      this.deps.changed();
      return;
    }
    if (run !== this.quizRun) return;
    const questions = readQuiz(reply);
    this.quiz =
      questions.length === 0
        ? { ...this.quiz, status: "error", error: "The quiz came back empty. Try again." }
        : { status: "open", questions, index: 0, picks: [], error: "" };
    this.deps.changed();
  }

  private quizPreview(quiz: unknown, index: unknown, picks: unknown): void {
    this.quizRun++;
    const questions = readQuiz(quiz);
    if (questions.length === 0) return;
    const i = typeof index === "number" && Number.isInteger(index) ? Math.max(0, Math.min(questions.length, index)) : 0;
    const p = Array.isArray(picks) ? picks.filter((n): n is number => typeof n === "number" && Number.isInteger(n)) : [];
    this.quiz = { status: "open", questions, index: i, picks: p.slice(0, questions.length), error: "" };
  }

  pickChoice(choice: number): void {
    const q = this.quiz;
    if (q.status !== "open" || q.index >= q.questions.length || q.picks.length > q.index) return;
    if (choice < 0 || choice >= q.questions[q.index].choices.length) return;
    this.quiz = { ...q, picks: [...q.picks, choice] };
    this.deps.changed();
  }

  nextQuestion(): void {
    const q = this.quiz;
    if (q.status !== "open" || q.picks.length <= q.index) return;
    this.quiz = { ...q, index: q.index + 1 };
    this.deps.changed();
  }

  quizScore(): number {
    return this.quiz.questions.reduce((n, q, i) => n + (this.quiz.picks[i] === q.answer ? 1 : 0), 0);
  }

  closeQuiz(): void {
    this.quizRun++;
    this.quiz = { status: "idle", questions: [], index: 0, picks: [], error: "" };
    this.deps.changed();
  }
}
