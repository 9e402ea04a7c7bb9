// The export page's DOM: one sheet the size of the file's page, redrawn from what the page
// state says to show. Every text of the answer goes in as a text node.
import { mount, type DocLike } from "../card/render/vnode";
import { renderWords } from "../card/render/words";
import type { ExportShow, ExportView } from "./page";

export class ExportDom implements ExportView {
  private readonly sheet: HTMLElement;
  private readonly pageStyle: HTMLStyleElement;
  private animations: Animation[] = [];
  private svg: SVGSVGElement | null = null;

  constructor(private readonly doc: Document) {
    this.sheet = doc.createElement("div");
    this.sheet.className = "sheet";
    this.pageStyle = doc.createElement("style");
    doc.head.append(this.pageStyle);
    doc.body.append(this.sheet);
  }

  show(s: ExportShow): void {
    const d = this.doc;
    const div = (cls: string, text?: string) => {
      const e = d.createElement("div");
      e.className = cls;
      if (text !== undefined) e.textContent = text;
      return e;
    };
    const header = div("header");
    header.append(div("question", s.question));
    if (s.title !== "") header.append(div("title", s.title));
    const head = div("step-head");
    if (s.stepTitle !== "") {
      const h2 = d.createElement("h2");
      h2.textContent = s.stepTitle;
      head.append(h2);
    }
    if (s.stepSub !== "") head.append(div("sub", s.stepSub));
    const stage = div("stage");
    if (s.family === "drawing" && s.drawing) {
      const host = div("drawing-host");
      host.append(mount(s.drawing, d as unknown as DocLike) as Node);
      stage.append(host);
    } else if (s.words) {
      stage.append(mount(renderWords(s.words, { copy: () => {} }), d as unknown as DocLike) as Node);
    }
    const say = div("say", s.say);
    const parts: Node[] = [header, head, stage];
    if (s.family === "drawing") parts.push(say);
    if (s.brand) parts.push(div("brand", "made with brisklet"));
    this.sheet.dataset.family = s.family;
    this.sheet.replaceChildren(...parts);
    this.animations = [];
    this.svg = this.sheet.querySelector("svg");
    // Flowing dots and other looping pictures stand still at a known time in a file.
    this.svg?.pauseAnimations?.();
    this.svg?.setCurrentTime?.(0);
  }

  prepareAnimation(gapMs: number): number {
    const groups = Array.from(this.sheet.querySelectorAll<SVGGElement>(".drawing-host .fresh"));
    groups.forEach((g, i) => {
      for (const el of Array.from(g.querySelectorAll<SVGElement>("path, text"))) el.style.animationDelay = `${i * gapMs}ms`;
    });
    // Styles first, so that every animation exists before it is held.
    void getComputedStyle(this.sheet).opacity;
    this.animations = this.doc.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity);
    let end = 0;
    for (const a of this.animations) {
      a.pause();
      const t = a.effect?.getComputedTiming().endTime;
      if (typeof t === "number" && Number.isFinite(t)) end = Math.max(end, t);
    }
    return Math.round(end);
  }

  seek(ms: number): void {
    for (const a of this.animations) a.currentTime = ms;
  }

  fontsReady(): Promise<void> {
    return this.doc.fonts.ready.then(() => undefined);
  }

  paint(): Promise<void> {
    return new Promise((resolve) => {
      let done = false;
      const finish = () => {
        if (done) return;
        done = true;
        resolve();
      };
      requestAnimationFrame(() => requestAnimationFrame(finish));
      setTimeout(finish, 100);
    });
  }

  setPageSize(width: number, height: number): void {
    // WebKit prints a CSS pixel as 0.8 point of paper: the sheet is zoomed so that one of
    // its pixels is one point of the page, as it is one point of the picture.
    this.pageStyle.textContent =
      `.sheet { width: ${width}px; height: ${height}px; }\n` +
      `@page { size: ${width}pt ${height}pt; margin: 0; }\n` +
      `@media print { .sheet { zoom: 1.25; } }`;
  }
}
