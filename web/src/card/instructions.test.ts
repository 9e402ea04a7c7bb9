// The card instruction texts teach the model this card's formats: every example line in the
// drawing text is drawn by the card, every example line in the words text is taken by the
// words card, and each text's whole example reads as one answer of its family.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { CardRenderer, WordsCard } from "./render";
import { SHAPE_KINDS } from "./render/scene";
import { textOf, walk } from "./render/vnode";
import { parseLine, parseScript } from "./script";

const dir = resolve(import.meta.dirname, "../../../resources/instructions");
const drawing = readFileSync(resolve(dir, "drawing-card.txt"), "utf8");
const words = readFileSync(resolve(dir, "words-card.txt"), "utf8");

/** Every example line of a text: a line that is, or ends in, one {"t":…} object. */
function examples(text: string): string[] {
  const out: string[] = [];
  for (const line of text.split("\n")) {
    const at = line.indexOf('{"t":');
    if (at < 0) continue;
    const r = parseLine(line.slice(at));
    if (r.ok) out.push(line.slice(at));
  }
  return out;
}

/** The JSON lines of a text from the line after `heading` up to the next heading. */
function after(text: string, heading: string): string {
  const start = text.indexOf(`\n${heading}\n`);
  expect(start).toBeGreaterThan(0);
  const body = text.slice(start + heading.length + 2);
  const end = body.search(/\n#/);
  return (end < 0 ? body : body.slice(0, end))
    .split("\n")
    .filter((l) => l.startsWith("{"))
    .join("\n");
}

describe("the drawing card instruction text", () => {
  it("has an example line of every shape the card draws, each drawn with its words", () => {
    const lines = examples(drawing);
    for (const kind of SHAPE_KINDS) {
      const line = lines.find((l) => {
        const r = parseLine(l);
        return r.ok && r.line.kind === kind;
      });
      expect(line, kind).toBeDefined();
      const card = CardRenderer.fromScript(['{"t":"card","title":"t","w":760,"h":520}', '{"t":"step","title":"s","say":"x"}', '{"t":"box","id":"b1","x":20,"y":20,"text":"B"}', '{"t":"circle","id":"c1","x":300,"y":300,"r":20}', line].join("\n"));
      const fields = JSON.parse(line as string) as Record<string, unknown>;
      const drawn = [...walk(card.seek(0))].find((e) => e.attrs["data-id"] === fields.id);
      expect(drawn, `${kind} is drawn`).toBeDefined();
      const label = String(fields.text ?? fields.label ?? "");
      if (label !== "" && drawn) expect(textOf(drawn), kind).toContain(label);
    }
  });

  it("takes every example line as a line of a drawing", () => {
    for (const line of examples(drawing)) {
      const r = parseLine(line);
      // Each on a card of its own (a card takes one card line), inside a step.
      const card = new CardRenderer();
      if (r.ok && r.line.kind !== "card") card.add({ kind: "step", fields: { title: "s" } });
      expect(r.ok && card.add(r.line), line).toBe(true);
    }
  });

  it("has a whole example that draws every one of its steps", () => {
    const example = after(drawing, "## Example: the first two steps of an answer (a whole answer has 3 to 6)");
    const { lines, skipped } = parseScript(example);
    expect(skipped).toBe(0);
    const card = CardRenderer.fromScript(example);
    expect(card.scene.card?.title).toBe("how a fridge stays cold");
    expect(card.stepCount).toBe(4);
    for (let k = 0; k < card.stepCount; k++) expect(card.scene.stateAt(k).shapes.length, `step ${k}`).toBeGreaterThan(0);
    expect(lines.filter((l) => l.kind === "step").length).toBe(4);
  });
});

describe("the words card instruction text", () => {
  it("takes every example line as a line of a words card", () => {
    const card = new WordsCard();
    for (const line of examples(words)) {
      const r = parseLine(line);
      expect(r.ok && card.add(r.line), line).toBe(true);
    }
  });

  it("has a whole example that reads as a words card", () => {
    const example = after(words, "## Example");
    const card = new WordsCard();
    for (const line of parseScript(example).lines) expect(card.add(line)).toBe(true);
    expect(card.title).toBe("what a vpn does");
    expect(card.gist?.text).toContain(card.gist?.mark ?? "-");
    expect(card.blocks.filter((b) => b.kind === "item").length).toBeGreaterThanOrEqual(2);
    expect(card.blocks.some((b) => b.kind === "draft") && card.blocks.some((b) => b.kind === "code")).toBe(true);
    expect(card.example?.label).toBe("Imagine");
  });
});
