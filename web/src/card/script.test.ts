import { describe, expect, it } from "vitest";
import { LineSplitter, parseLine, parseScript } from "./script";

// Feeds `pieces` one by one and records each completed raw line as it comes out.
function feedAll(pieces: string[]): { lines: string[]; afterEach: number[] } {
  const s = new LineSplitter();
  const lines: string[] = [];
  const afterEach: number[] = [];
  for (const p of pieces) {
    lines.push(...s.push(p));
    afterEach.push(lines.length);
  }
  lines.push(...s.finish());
  return { lines, afterEach };
}

const A = '{"t":"card","title":"é—日本","w":520,"h":380}';
const B = '{"t":"step","title":"Zwei 😀","say":"ok"}';

describe("LineSplitter", () => {
  it.each([
    ["whole lines in one piece", [`${A}\n${B}\n`], [A, B], [2]],
    ["cut inside the first line", [A.slice(0, 7), `${A.slice(7)}\n${B}\n`], [A, B], [0, 2]],
    ["cut right before the newline", [A, `\n${B}\n`], [A, B], [0, 2]],
    ["cut right after the newline", [`${A}\n`, `${B}\n`], [A, B], [1, 2]],
    ["cuts beside multi-byte characters, even inside a surrogate pair", [A.slice(0, 21), A.slice(21) + "\n" + B.slice(0, 27), B.slice(27) + "\n"], [A, B], [0, 1, 2]],
    ["one character per piece", [...`${A}\n${B}\n`], [A, B], undefined],
    ["the last line without a newline comes at the end", [`${A}\n${B}`], [A, B], [1]],
    ["CRLF line ends", [`${A}\r\n${B}\r\n`], [`${A}\r`, `${B}\r`], [2]],
  ])("%s", (_name, pieces, expected, counts) => {
    const { lines, afterEach } = feedAll(pieces as string[]);
    expect(lines).toEqual(expected);
    if (counts) expect(afterEach).toEqual(counts);
  });

  it("hands out every line once, whatever the cuts", () => {
    const text = `${A}\n${B}\n${A}\n`;
    for (let cut = 0; cut <= text.length; cut++) {
      expect(feedAll([text.slice(0, cut), text.slice(cut)]).lines).toEqual([A, B, A]);
    }
  });
});

describe("parseLine", () => {
  it.each([
    ['{"t":"box","id":"a"}', { kind: "box", fields: { t: "box", id: "a" } }],
    ['  {"type":"step","title":"x"}  ', { kind: "step", fields: { type: "step", title: "x" } }],
    ['{"t":"dot","type":"box"}', { kind: "dot", fields: { t: "dot", type: "box" } }],
    ['{"t":"line","id":"l"},', { kind: "line", fields: { t: "line", id: "l" } }],
    ["```json", "fence"],
    ["```", "fence"],
    ["", "empty"],
    ["   ", "empty"],
    ["Here is your drawing:", "not-json"],
    ['{"t":"box"', "not-json"],
    ['["t","box"]', "not-json"],
    ['{"id":"a"}', "no-kind"],
    ['{"t":3}', "no-kind"],
    ['{"t":7,"type":"words"}', "no-kind"],
    ['{"t":null,"type":"box"}', "no-kind"],
    ['{"t":{"k":"box"},"type":"box"}', "no-kind"],
  ])("%j", (raw, expected) => {
    const r = parseLine(raw);
    if (typeof expected === "string") expect(r).toEqual({ ok: false, reason: expected });
    else expect(r).toEqual({ ok: true, line: expected });
  });
});

describe("parseScript", () => {
  it("skips fences and prose, counting them, but not blank lines", () => {
    const { lines, skipped } = parseScript('```json\n{"t":"words","title":"x"}\n\nSure!\n{"t":"head","title":"y"}\n```\n');
    expect(lines.map((l) => l.kind)).toEqual(["words", "head"]);
    expect(skipped).toBe(3);
  });
});
