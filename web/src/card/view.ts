// The card's DOM: a fixed frame whose parts are redrawn from the page state after every
// change. Every text the answer or the native side brings goes in as a text node.
import { DrawingSurface, type SurfaceHost } from "./render";
import { h, mount, on, type DocLike, type VElement, type VNode } from "./render/vnode";
import { renderWords } from "./render/words";
import { FORMATS, LEVELS, type CardPage } from "./page";

const LEVEL_LABELS: Record<string, string> = { kid: "Kid", normal: "Normal", expert: "Expert" };
const FORMAT_LABELS: Record<string, string> = { png: "Picture", pdf: "PDF", mp4: "Video" };

function button(label: string, onClick: () => void, attrs: Record<string, string | undefined> = {}): VElement {
  return on(h("button", { type: "button", ...attrs }, label), "click", onClick);
}

// A button's hint, drawn by the page (card.css) rather than as the toolkit's tooltip, which
// over the card's see-through window shows as a black box.
function tip(text: string): Record<string, string> {
  return { "aria-label": text, "data-tip": text };
}

type Host = HTMLElement & SurfaceHost;

export class CardView {
  private readonly root: HTMLElement;
  private readonly header: Host;
  private readonly stepHead: Host;
  private readonly stage: Host;
  private readonly drawingHost: Host;
  private readonly wordsHost: Host;
  private readonly say: Host;
  private readonly nav: Host;
  private readonly notice: Host;
  private readonly strip: Host;
  private readonly followForm: HTMLFormElement;
  private readonly followInput: HTMLInputElement;
  private readonly surface: DrawingSurface;
  private shownWords = "";
  private menuOpen = false;

  constructor(
    private readonly doc: Document,
    private readonly page: CardPage,
    private readonly copy: (text: string) => void,
  ) {
    const el = (cls: string): Host => {
      const e = doc.createElement("div");
      e.className = cls;
      return e as Host;
    };
    this.root = el("card");
    this.header = el("header");
    this.stepHead = el("step-head");
    this.stage = el("stage");
    this.drawingHost = el("drawing-host");
    this.wordsHost = el("words-host");
    this.say = el("say");
    this.nav = el("nav");
    this.notice = el("notice");
    this.strip = el("strip");
    this.followForm = doc.createElement("form");
    this.followForm.className = "followup";
    this.followInput = doc.createElement("input");
    this.followInput.type = "text";
    this.followInput.placeholder = "Ask a follow-up question";
    this.followInput.maxLength = 2000;
    this.followForm.append(this.followInput);
    this.followForm.addEventListener("submit", (e) => {
      e.preventDefault();
      if (this.page.askFollowup(this.followInput.value)) this.followInput.value = "";
    });
    this.stage.append(this.drawingHost, this.wordsHost);
    this.root.append(this.header, this.stepHead, this.stage, this.say, this.nav, this.notice, this.strip, this.followForm);
    doc.body.append(this.root);
    this.surface = new DrawingSurface(this.drawingHost, doc as unknown as DocLike);

    doc.addEventListener("keydown", (e) => {
      if (e.target === this.followInput && e.key !== "Escape") return;
      if (e.key === "Escape") {
        if (this.page.quiz.status !== "idle") this.page.closeQuiz();
        else this.page.close();
      } else if (e.key === "ArrowRight") this.page.goTo(this.page.index + 1);
      else if (e.key === "ArrowLeft") this.page.goTo(this.page.index - 1);
    });
  }

  private put(host: Host, node: VNode | null | false): void {
    host.replaceChildren(...(node ? [mount(node, this.doc as unknown as DocLike) as Node] : []));
  }

  /** The height the words need now. */
  wordsHeight(): number {
    return this.wordsHost.scrollHeight;
  }

  render(): void {
    const p = this.page;
    this.put(this.header, this.headerNode());
    this.root.dataset.family = p.family;

    const quizOpen = p.quiz.status !== "idle";
    const drawing = quizOpen ? null : p.drawing();
    if (drawing) this.surface.show(drawing);
    else this.surface.clear();

    const wordsKey = p.family === "words" && !quizOpen ? p.script : "";
    if (wordsKey !== this.shownWords) {
      this.shownWords = wordsKey;
      this.put(this.wordsHost, wordsKey === "" ? null : renderWords(p.words, { copy: (t) => this.copy(t) }));
    }

    const info = quizOpen ? undefined : p.stepInfo();
    this.put(this.stepHead, this.stepHeadNode(info?.title ?? "", info?.sub ?? ""));
    this.put(this.say, info && info.say !== "" ? h("p", {}, info.say) : null);
    this.put(this.nav, quizOpen ? null : this.navNode());
    this.put(this.notice, this.noticeNode());
    this.put(this.strip, this.stripNode());

    if (quizOpen) {
      this.stage.querySelector(".quiz")?.remove();
      this.stage.append(mount(this.quizNode(), this.doc as unknown as DocLike) as Node);
    } else this.stage.querySelector(".quiz")?.remove();

    this.followForm.hidden = !p.followupOpen;
  }

  private headerNode(): VElement {
    const p = this.page;
    return h(
      "div",
      { class: "header-row" },
      h("div", { class: "question" }, p.question),
      p.title() !== "" && h("div", { class: "title" }, p.title()),
      button("×", () => p.close(), { class: "close", ...tip("Close") }),
    );
  }

  private stepHeadNode(title: string, sub: string): VElement | null {
    const p = this.page;
    if (p.waiting !== null) return h("div", { class: "waiting" }, p.waiting);
    if (p.family === "3d") return h("div", { class: "waiting" }, "This one is better as a 3D model…");
    if (p.family === "none" && p.streaming) return h("div", { class: "waiting" }, "Thinking…");
    if (title === "" && sub === "") return null;
    return h("div", {}, h("h2", {}, title), sub !== "" && h("div", { class: "sub" }, sub));
  }

  private navNode(): VElement | null {
    const p = this.page;
    const count = p.renderer.stepCount;
    if (p.family !== "drawing" || count === 0) return null;
    return h(
      "div",
      { class: "nav-row" },
      button("‹", () => p.goTo(p.index - 1), { class: "prev", ...tip("Back"), disabled: p.index === 0 ? "" : undefined }),
      h("span", { class: "count" }, `${p.index + 1} / ${count}`),
      button("›", () => p.goTo(p.index + 1), { class: "next", ...tip("Next"), disabled: p.index >= count - 1 ? "" : undefined }),
      !p.streaming && count > 1 && button(p.replaying ? "Playing…" : "Play again", () => p.replay(), { class: "replay" }),
    );
  }

  private noticeNode(): VElement | null {
    const p = this.page;
    const parts: VNode[] = [];
    if (p.failure !== null) parts.push(h("div", { class: "failed" }, h("span", {}, p.failure), button("Try again", () => p.retry(), { class: "retry" })));
    if (p.saved) parts.push(h("div", { class: `saved ${p.saved.status}` }, p.saved.message));
    if (p.shared)
      parts.push(
        h("div", { class: `shared ${p.shared.status}` }, h("span", {}, p.shared.message), p.shared.status === "shared" && p.shared.link !== "" && button("Open link", () => p.openShared())),
      );
    if (p.exporting)
      parts.push(
        h(
          "div",
          { class: "exporting" },
          h("span", {}, p.exporting.label),
          p.exporting.fraction !== null && h("progress", { max: 1, value: p.exporting.fraction }),
        ),
      );
    if (p.exported)
      parts.push(
        h("div", { class: `exported ${p.exported.ok ? "ok" : "failed"}` }, h("span", {}, p.exported.message), p.exported.ok && button("Show in folder", () => p.reveal())),
      );
    return parts.length === 0 ? null : h("div", {}, parts);
  }

  private levelNode(): VElement | null {
    const p = this.page;
    if (p.level.current === null) return null;
    const current = LEVELS.indexOf(p.level.current);
    const locked = p.streaming || p.level.busy;
    const input = on(h("input", {
      type: "range",
      min: 0,
      max: 2,
      step: 1,
      value: current,
      disabled: locked ? "" : undefined,
      "aria-label": "Explanation level",
    }), "change", (e) => {
      const v = Number((e as { target?: { value?: string } }).target?.value);
      const level = LEVELS[v];
      if (level) p.pickLevel(level);
      else this.render();
    });
    const marks = LEVELS.map((l) => {
      const b = button(LEVEL_LABELS[l], () => p.pickLevel(l), {
        class: `mark${l === p.level.current ? " current" : ""}${p.level.levels.includes(l) ? " kept" : ""}`,
        disabled: locked ? "" : undefined,
      });
      return b;
    });
    return h("div", { class: `level${p.level.busy ? " busy" : ""}` }, input, h("div", { class: "marks" }, marks));
  }

  private stripNode(): VElement | null {
    const p = this.page;
    const actions: VNode[] = [];
    if (p.done && p.quiz.status === "idle") {
      actions.push(button(p.saved?.status === "saved" ? "Open in Notes" : "Save", () => p.save(), { class: "save" }));
      actions.push(button("Copy", () => p.copyAnswer(), { class: "copy" }));
      actions.push(button(p.sharing ? "Sharing…" : "Share", () => p.share(), { class: "share", disabled: p.sharing ? "" : undefined }));
      actions.push(
        button("Download", () => {
          this.menuOpen = !this.menuOpen;
          this.render();
        }, { class: "download" }),
      );
      actions.push(button("Quiz me", () => void p.startQuiz(), { class: "quiz-me" }));
      if (p.family === "words") actions.push(button("Draw it", () => p.drawIt(), { class: "draw-it" }));
    }
    const menu =
      this.menuOpen && p.done
        ? h(
            "div",
            { class: "menu" },
            FORMATS.map((f) =>
              button(FORMAT_LABELS[f], () => {
                this.menuOpen = false;
                p.download(f);
              }),
            ),
          )
        : null;
    if (!p.done) this.menuOpen = false;
    const level = this.levelNode();
    if (!level && actions.length === 0) return null;
    return h("div", { class: "strip-row" }, level, h("div", { class: "actions" }, actions), menu);
  }

  private quizNode(): VElement {
    const p = this.page;
    const q = p.quiz;
    const close = button("×", () => p.closeQuiz(), { class: "close", ...tip("Close the quiz") });
    if (q.status === "loading") return h("div", { class: "quiz" }, close, h("p", { class: "waiting" }, "Making a quiz…"));
    if (q.status === "error") return h("div", { class: "quiz" }, close, h("p", { class: "failed" }, q.error));
    if (q.index >= q.questions.length) {
      return h(
        "div",
        { class: "quiz" },
        close,
        h("h2", {}, `You got ${p.quizScore()} of ${q.questions.length}`),
        button("Done", () => p.closeQuiz(), { class: "done" }),
      );
    }
    const question = q.questions[q.index];
    const picked = q.picks[q.index];
    const answered = picked !== undefined;
    const choices = question.choices.map((c, i) => {
      const state = !answered ? "" : i === question.answer ? " right" : i === picked ? " wrong" : "";
      return button(c, () => p.pickChoice(i), { class: `choice${state}`, disabled: answered ? "" : undefined });
    });
    return h(
      "div",
      { class: "quiz" },
      close,
      h("div", { class: "progress" }, `Question ${q.index + 1} of ${q.questions.length}`),
      h("h2", {}, question.question),
      h("div", { class: "choices" }, choices),
      answered && question.why !== "" && h("p", { class: "why" }, question.why),
      answered && button(q.index + 1 < q.questions.length ? "Next" : "See the score", () => p.nextQuestion(), { class: "next" }),
    );
  }
}
