// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { CardPage } from "./page";
import { CardView } from "./view";

const SCRIPT = [
  '{"t":"card","title":"two steps","w":520,"h":380}',
  '{"t":"step","title":"One","say":"first"}',
  '{"t":"box","id":"a","x":10,"y":10,"w":40,"h":40}',
  '{"t":"step","title":"Two","say":"second"}',
].join("\n");

describe("the card's buttons", () => {
  it("carry their hints for the page to draw, never as the toolkit's tooltips", () => {
    const page = new CardPage({ send: () => {}, quiz: async () => null, copy: () => {}, changed: () => {}, wordsHeight: () => 300 });
    page.handle({ fn: "start", args: ["a question"] });
    page.handle({ fn: "feed", args: [SCRIPT + "\n"] });
    page.handle({ fn: "end", args: [] });
    new CardView(document, page, () => {}).render();
    const hinted = [...document.querySelectorAll<HTMLButtonElement>("button[data-tip]")].map((b) => [b.className, b.dataset.tip, b.getAttribute("aria-label")]);
    expect(hinted).toEqual(expect.arrayContaining([["close", "Close", "Close"], ["prev", "Back", "Back"], ["next", "Next", "Next"]]));
    expect(document.querySelectorAll("[title]")).toHaveLength(0);
  });
});
