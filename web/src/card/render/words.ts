// The words family of the answer script: a heading, the gist with its marked part,
// numbered points with any draft or code under them, and one example. Built as an element
// tree whose texts are text nodes; backticks and double asterisks are the only formatting.
import type { ScriptLine } from "../script";
import { text } from "./scene";
import { h, on, type VElement, type VNode } from "./vnode";

export type WordsBlock =
  | { kind: "item"; title: string; text: string }
  | { kind: "draft"; text: string }
  | { kind: "code"; text: string };

export interface WordsStep {
  title: string;
  caption: string;
}

export class WordsCard {
  title = "";
  head: { title: string; sub: string } | null = null;
  gist: { text: string; mark: string } | null = null;
  blocks: WordsBlock[] = [];
  example: { label: string; text: string } | null = null;

  /** Takes one line; false when it is not part of a words card. */
  add(line: ScriptLine): boolean {
    const f = line.fields;
    switch (line.kind) {
      case "words":
        this.title = text(f.title);
        return true;
      case "head":
        this.head = { title: text(f.title ?? f.h), sub: text(f.sub) };
        return true;
      case "gist":
        this.gist = { text: text(f.text ?? f.body), mark: text(f.mark) };
        return true;
      case "item":
        this.blocks.push({ kind: "item", title: text(f.title), text: text(f.text ?? f.body) });
        return true;
      case "draft":
      case "code":
        this.blocks.push({ kind: line.kind, text: text(f.text ?? f.body) });
        return true;
      case "example":
        this.example = { label: text(f.label), text: text(f.text ?? f.body) };
        return true;
      default:
        return false;
    }
  }

  /** The card as steps, for the page's reports: the heading with the gist, each point, the example. */
  steps(): WordsStep[] {
    const out: WordsStep[] = [];
    if (this.head || this.gist) out.push({ title: plain(this.head?.title ?? this.title), caption: plain(this.gist?.text ?? "") });
    for (const b of this.blocks) if (b.kind === "item") out.push({ title: plain(b.title), caption: plain(b.text) });
    if (this.example) out.push({ title: plain(this.example.label), caption: plain(this.example.text) });
    return out;
  }

  /** Everything on the card as plain text (what "copy" puts on the clipboard). */
  plainText(): string {
    const parts: string[] = [];
    if (this.head) parts.push(plain(this.head.title));
    if (this.gist) parts.push(plain(this.gist.text));
    let n = 0;
    for (const b of this.blocks) {
      if (b.kind === "item") parts.push(`${++n}. ${plain(b.title)}: ${plain(b.text)}`);
      else parts.push(b.text);
    }
    if (this.example) parts.push(`${plain(this.example.label)}: ${plain(this.example.text)}`);
    return parts.join("\n\n");
  }
}

const INLINE = /(`[^`\n]+`|\*\*[^*\n]+?\*\*)/;

/** Text with its backticks and asterisks turned into code and bold nodes. */
export function inline(s: string): VNode[] {
  const out: VNode[] = [];
  for (const part of s.split(INLINE)) {
    if (part === "") continue;
    if (part.length > 2 && part.startsWith("`") && part.endsWith("`")) out.push(h("code", {}, part.slice(1, -1)));
    else if (part.length > 4 && part.startsWith("**") && part.endsWith("**")) out.push(h("strong", {}, part.slice(2, -2)));
    else out.push(part);
  }
  return out;
}

/** The text without its formatting marks. */
export function plain(s: string): string {
  return s
    .split(INLINE)
    .map((p) => (p.length > 2 && p.startsWith("`") && p.endsWith("`") ? p.slice(1, -1) : p.length > 4 && p.startsWith("**") && p.endsWith("**") ? p.slice(2, -2) : p))
    .join("");
}

function gistNode(g: { text: string; mark: string }): VElement {
  const at = g.mark === "" ? -1 : g.text.indexOf(g.mark);
  if (at < 0) return h("p", { class: "gist" }, inline(g.text));
  return h(
    "p",
    { class: "gist" },
    inline(g.text.slice(0, at)),
    h("mark", {}, inline(g.mark)),
    inline(g.text.slice(at + g.mark.length)),
  );
}

export interface WordsActions {
  copy(text: string): void;
}

/** The words card as an element tree. */
export function renderWords(card: WordsCard, actions: WordsActions): VElement {
  let n = 0;
  const blocks = card.blocks.map((b) => {
    switch (b.kind) {
      case "item":
        n++;
        return h(
          "div",
          { class: "item" },
          h("span", { class: "num" }, String(n)),
          h("div", { class: "body" }, h("div", { class: "item-title" }, inline(b.title)), h("div", { class: "item-text" }, inline(b.text))),
        );
      case "draft": {
        const button = on(h("button", { class: "copy", type: "button" }, "Copy"), "click", () => actions.copy(b.text));
        return h("div", { class: "draft" }, h("div", { class: "draft-text" }, b.text), button);
      }
      case "code": {
        const button = on(h("button", { class: "copy", type: "button" }, "Copy"), "click", () => actions.copy(b.text));
        return h("div", { class: "code" }, h("pre", {}, h("code", {}, b.text)), button);
      }
    }
  });
  return h(
    "div",
    { class: "words" },
    card.head && h("div", { class: "head" }, h("h1", {}, inline(card.head.title)), card.head.sub !== "" && h("div", { class: "sub" }, inline(card.head.sub))),
    card.gist && gistNode(card.gist),
    blocks,
    card.example &&
      h("div", { class: "example" }, card.example.label !== "" && h("span", { class: "label" }, card.example.label), " ", inline(card.example.text)),
  );
}
