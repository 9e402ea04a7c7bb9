// The panel page's DOM: the question field with the thumbnail, the status, the title, the
// list of steps with the step buttons, and the failure or notice. Every text that came from
// the model, the server or the user goes in as text, never as HTML.
import {
  EMPTY,
  type PanelMsg,
  type PanelPayload,
  onReturn,
  savedLine,
  sizeFor,
  statusLine,
  stepCounter,
} from "./state";
import { stepFor } from "./keys";

export type Send = (msg: PanelMsg) => void;

function el<K extends keyof HTMLElementTagNameMap>(
  doc: Document,
  tag: K,
  className: string,
  parent?: HTMLElement,
): HTMLElementTagNameMap[K] {
  const node = doc.createElement(tag);
  node.className = className;
  parent?.appendChild(node);
  return node;
}

export class PanelView {
  private payload: PanelPayload = { ...EMPTY };
  private readonly sheet: HTMLElement;
  private readonly thumb: HTMLImageElement;
  private readonly field: HTMLTextAreaElement;
  private readonly status: HTMLElement;
  private readonly saved: HTMLElement;
  private readonly title: HTMLElement;
  private readonly steps: HTMLOListElement;
  private readonly caption: HTMLElement;
  private readonly nav: HTMLElement;
  private readonly counter: HTMLElement;
  private readonly prev: HTMLButtonElement;
  private readonly next: HTMLButtonElement;
  private readonly again: HTMLButtonElement;
  private readonly failure: HTMLElement;
  private readonly notice: HTMLElement;
  private lastHeight = -1;

  constructor(
    private readonly doc: Document,
    private readonly send: Send,
  ) {
    this.sheet = el(doc, "div", "sheet", doc.body);
    const top = el(doc, "div", "top", this.sheet);
    this.thumb = el(doc, "img", "thumb", top);
    this.thumb.alt = "";
    this.field = el(doc, "textarea", "question", top);
    this.field.rows = 1;
    this.field.spellcheck = true;
    const close = el(doc, "button", "close", top);
    close.textContent = "×";
    close.title = "Close";
    close.addEventListener("click", () => this.send({ type: "close" }));

    const meta = el(doc, "div", "meta", this.sheet);
    this.status = el(doc, "span", "status", meta);
    this.saved = el(doc, "span", "saved", meta);
    this.notice = el(doc, "div", "notice", this.sheet);
    this.title = el(doc, "div", "title", this.sheet);
    this.steps = el(doc, "ol", "steps", this.sheet);
    this.caption = el(doc, "div", "caption", this.sheet);
    this.nav = el(doc, "div", "nav", this.sheet);
    this.prev = el(doc, "button", "prev", this.nav);
    this.prev.textContent = "‹ Back";
    this.counter = el(doc, "span", "counter", this.nav);
    this.next = el(doc, "button", "next", this.nav);
    this.next.textContent = "Next ›";
    this.again = el(doc, "button", "again", this.nav);
    this.again.textContent = "Ask again";
    this.failure = el(doc, "div", "failure", this.sheet);

    this.prev.addEventListener("click", () => this.send({ type: "prev" }));
    this.next.addEventListener("click", () => this.send({ type: "next" }));
    this.again.addEventListener("click", () => this.send({ type: "askAgain" }));
    this.field.addEventListener("input", () => {
      this.grow();
      this.send({ type: "question", question: this.field.value });
    });
    this.field.addEventListener("keydown", (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        this.send({ type: "close" });
        return;
      }
      if (e.key !== "Enter" || e.isComposing) return;
      const msg = onReturn(this.field.value, e.shiftKey, this.payload);
      if (e.shiftKey) return;
      e.preventDefault();
      if (msg) this.send(msg);
    });
    // → and ← step through the explanation, as its captions promise.
    doc.addEventListener("keydown", (e) => {
      if (e.defaultPrevented) return;
      const step = stepFor(e, this.payload.steps.length, e.target === this.field, this.field.value);
      if (!step) return;
      e.preventDefault();
      this.send({ type: step });
    });
    this.render(this.payload);
  }

  /** Shows a new payload. The field keeps what is being typed unless the question changed. */
  render(next: PanelPayload): void {
    const before = this.payload;
    this.payload = next;
    if (next.question !== before.question || next.focus !== before.focus || this.field.value === "")
      if (this.field.value !== next.question) this.field.value = next.question;
    this.field.placeholder =
      next.placeholder ?? (next.thumbnail ? "Ask about the marked part…" : "Ask anything…");
    this.field.disabled = false;
    if (next.focus !== before.focus) this.field.focus();

    this.thumb.hidden = next.thumbnail === null;
    if (next.thumbnail !== null && this.thumb.src !== next.thumbnail) this.thumb.src = next.thumbnail;

    this.status.textContent = statusLine(next);
    this.saved.textContent = savedLine(next.savedAt);
    this.notice.textContent = next.notice ?? "";
    this.notice.hidden = next.notice === null;
    this.title.textContent = next.title;
    this.title.hidden = next.title === "";

    this.steps.replaceChildren(
      ...next.steps.map((step, i) => {
        const li = this.doc.createElement("li");
        li.className = i === next.index ? "step current" : "step";
        const b = this.doc.createElement("button");
        b.textContent = step.title || `Step ${i + 1}`;
        b.addEventListener("click", () => this.send({ type: "goto", index: i }));
        li.appendChild(b);
        return li;
      }),
    );
    this.steps.hidden = next.steps.length === 0;
    const current = next.steps[next.index];
    this.caption.textContent = current?.caption ?? "";
    this.caption.hidden = !current || current.caption === "";

    this.nav.hidden = next.steps.length === 0 && !next.canAskAgain;
    this.counter.textContent = stepCounter(next);
    this.prev.hidden = this.next.hidden = next.steps.length === 0;
    this.prev.disabled = next.index <= 0;
    this.next.disabled = next.index >= next.steps.length - 1;
    this.again.hidden = !next.canAskAgain || next.status === "asking";

    this.failure.textContent = next.failure ?? "";
    this.failure.hidden = next.failure === null;
    this.grow();
    this.reportSize();
  }

  /** Asks for the window height the sheet needs, when it changed. */
  reportSize(): void {
    const height = this.sheet.scrollHeight;
    if (height === this.lastHeight) return;
    this.lastHeight = height;
    this.send(sizeFor(height));
  }

  // The question field grows with its text, up to a few lines.
  private grow(): void {
    this.field.style.height = "auto";
    this.field.style.height = `${Math.min(this.field.scrollHeight, 120)}px`;
  }
}
