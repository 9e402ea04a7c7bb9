import { describe, expect, it } from "vitest";
import { parseScript } from "../script";
import { inline, plain, renderWords, WordsCard } from "./words";
import { mount, textOf, toMarkup, walk, type DocLike, type ElementLike, type NodeLike } from "./vnode";

function card(lines: object[]): WordsCard {
  const w = new WordsCard();
  for (const l of parseScript(lines.map((x) => JSON.stringify(x)).join("\n")).lines) w.add(l);
  return w;
}

describe("inline formatting", () => {
  it.each([
    ["plain", ["plain"]],
    ["a `code` name", ["a ", { tag: "code", text: "code" }, " name"]],
    ["**bold** then", [{ tag: "strong", text: "bold" }, " then"]],
    ["*one star* and `` empty", ["*one star* and `` empty"]],
    ["**<b>x</b>**", [{ tag: "strong", text: "<b>x</b>" }]],
  ])("%j", (s, expected) => {
    const got = inline(s).map((n) => (typeof n === "string" ? n : { tag: n.tag, text: textOf(n) }));
    expect(got).toEqual(expected);
    expect(plain(s)).toBe(got.map((g) => (typeof g === "string" ? g : g.text)).join(""));
  });
});

describe("the words card", () => {
  const lines = [
    { t: "words", title: "vpn" },
    { t: "head", title: "A tunnel", sub: "private" },
    { t: "gist", text: "It sends **all** traffic through a tunnel.", mark: "through a tunnel" },
    { t: "item", title: "One", text: "first" },
    { t: "draft", text: "Hi,\nthanks" },
    { t: "item", title: "Two", text: "second" },
    { t: "code", text: "ls -la" },
    { t: "example", label: "Imagine", text: "a letter" },
  ];

  it("numbers the items, marks the gist and gives the draft a copy button", () => {
    const copied: string[] = [];
    const tree = renderWords(card(lines), { copy: (t) => copied.push(t) });
    const els = [...walk(tree)];
    expect(els.filter((e) => e.attrs.class === "num").map(textOf)).toEqual(["1", "2"]);
    expect(textOf(els.find((e) => e.tag === "mark")!)).toBe("through a tunnel");
    expect(textOf(els.find((e) => e.tag === "strong")!)).toBe("all");
    const buttons = els.filter((e) => e.tag === "button");
    expect(buttons).toHaveLength(2);
    buttons[0].on!.click(undefined);
    buttons[1].on!.click(undefined);
    expect(copied).toEqual(["Hi,\nthanks", "ls -la"]);
  });

  it("keeps model text as text", () => {
    const evil = '<img src=x onerror="alert(1)">';
    const tree = renderWords(card([{ t: "words" }, { t: "head", title: evil }, { t: "item", title: evil, text: `**${evil}**` }]), { copy: () => {} });
    expect([...walk(tree)].some((e) => e.tag === "img")).toBe(false);
    expect(toMarkup(tree)).not.toContain("<img");
  });

  it("gives its steps and its plain text without formatting marks", () => {
    const w = card(lines);
    expect(w.steps()).toEqual([
      { title: "A tunnel", caption: "It sends all traffic through a tunnel." },
      { title: "One", caption: "first" },
      { title: "Two", caption: "second" },
      { title: "Imagine", caption: "a letter" },
    ]);
    expect(w.plainText()).toContain("1. One: first");
  });
});

// A document that records what was made and never parses markup.
function fakeDoc() {
  type El = ElementLike & { tag: string; ns?: string; attrs: Record<string, string>; kids: NodeLike[]; text?: string };
  const doc: DocLike = {
    createElementNS: (ns, tag) => ({ ns, tag, attrs: {}, kids: [], setAttribute(k: string, v: string) { this.attrs[k] = v; }, appendChild(c: NodeLike) { this.kids.push(c); } }) as El,
    createElement: (tag) => ({ tag, attrs: {}, kids: [], setAttribute(k: string, v: string) { this.attrs[k] = v; }, appendChild(c: NodeLike) { this.kids.push(c); } }) as El,
    createTextNode: (text) => ({ text }) as NodeLike,
  };
  return doc;
}

describe("mount", () => {
  it("makes text nodes for text and SVG elements under svg", () => {
    const evil = "<b>x</b>";
    const node = mount({ tag: "div", attrs: {}, children: [evil, { tag: "svg", attrs: { "on click": "x" }, children: [{ tag: "text", attrs: {}, children: [evil] }] }] }, fakeDoc()) as unknown as {
      kids: { text?: string; ns?: string; attrs?: Record<string, string>; kids?: { ns?: string; kids: { text: string }[] }[] }[];
    };
    expect(node.kids[0].text).toBe(evil);
    expect(node.kids[1].ns).toBe("http://www.w3.org/2000/svg");
    expect(node.kids[1].attrs).toEqual({});
    expect(node.kids[1].kids![0].ns).toBe("http://www.w3.org/2000/svg");
    expect(node.kids[1].kids![0].kids[0].text).toBe(evil);
  });
});
