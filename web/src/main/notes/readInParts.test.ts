import { afterEach, describe, expect, it, vi } from "vitest";
import { readContent } from "./readInParts";
import { PART_CHARS } from "./saveInParts";
import { fakeNative } from "../testing";
import { contentOf } from "./fakeContent";

const ID = "0F8E1D2C-1111-4222-8333-444455556666";

// Formatted text just over two parts, with an emoji whose halves would fall either side of
// each cut and Arabic beside it.
const big = (tag: string) =>
  `<p>${tag}${"a".repeat(PART_CHARS - 4 - tag.length)}😀 سطر</p><p>${"b".repeat(PART_CHARS - 9)}👍🏽</p><p>end ${tag}</p>`;

afterEach(() => vi.useRealTimers());

// Lets every answer already given reach the page, without letting a timer run.
const settleAnswers = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

describe("a note's text read in parts", () => {
  it("comes whole in one call when it fits in a part, as a read in one piece", async () => {
    const native = fakeNative({ note_content: contentOf(() => ({ html: "<p>Grüße 😀</p>", token: "v1" })) });
    expect(await readContent(ID)).toBe("<p>Grüße 😀</p>");
    expect(native.of("note_content").map((c) => c.args)).toEqual([{ id: ID, length: PART_CHARS }]);
    fakeNative({ note_content: null });
    expect(await readContent(ID)).toBe(null);
  });

  it("joins parts asked for one a turn into the text a read in one piece gives", async () => {
    vi.useFakeTimers();
    const html = big("x");
    const native = fakeNative({ note_content: contentOf(() => ({ html, token: "v1" })) });
    let read: unknown;
    void readContent(ID).then((r) => (read = r));
    let turns = 0;
    for (;;) {
      await settleAnswers();
      // No part is asked for until the loop turns, and the text comes a turn after the last.
      expect(native.of("note_content")).toHaveLength(Math.min(turns + 1, 3));
      if (read !== undefined) break;
      vi.advanceTimersToNextTimer();
      turns++;
    }
    expect(turns).toBe(3);
    const calls = native.of("note_content");
    expect(calls.length).toBe(3);
    expect(calls.map((c) => c.args.from)).toEqual([undefined, PART_CHARS - 1, 2 * PART_CHARS - 1]);
    expect(calls.slice(1).every((c) => c.args.token === "v1")).toBe(true);
    expect(read === html).toBe(true);
  });

  it("starts over when the note is saved between its parts, and fails when it keeps changing", async () => {
    let version = { html: big("old"), token: "v1" };
    let reads = 0;
    const answer = contentOf(() => version);
    fakeNative({
      note_content: (args: Record<string, unknown>) => {
        const got = answer(args);
        // Saved just after the first part of the first read went.
        if (args.token === undefined && ++reads === 1) version = { html: big("new"), token: "v2" };
        return got;
      },
    });
    expect((await readContent(ID)) === big("new")).toBe(true);
    expect(reads).toBe(2);

    let n = 0;
    const changing = () => ({ html: big(`v${n}`), token: `v${n++}` });
    fakeNative({ note_content: contentOf(changing) });
    await expect(readContent(ID)).rejects.toBe("This note changed while it was read in parts; read it again.");
  });
});
