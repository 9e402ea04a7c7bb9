import { describe, expect, it } from "vitest";
import { cutText, saveParts } from "./saveInParts";

describe("the pieces of a save in parts", () => {
  it.each([
    ["plain letters", "abcdefg", 3, ["abc", "def", "g"]],
    ["an emoji at a cut goes whole into the next piece", "ab😀cd", 3, ["ab", "😀c", "d"]],
    ["an emoji just before a cut stays whole", "a😀bc", 3, ["a😀", "bc"]],
    ["letters of two bytes are cut as any other", "Grüße", 2, ["Gr", "üß", "e"]],
    ["pieces of one unit hold an emoji whole", "😀a😀", 1, ["😀", "a", "😀"]],
    ["an empty text is one empty piece", "", 3, [""]],
  ])("%s", (_name, text, size, pieces) => {
    expect(cutText(text, size)).toEqual(pieces);
    expect(cutText(text, size).join("")).toBe(text);
  });

  it("sends the formatted text first, then the plain text, each only when given", () => {
    expect(saveParts("", "x")).toEqual([{ html: "" }, { text: "x" }]);
    expect(saveParts(undefined, "x")).toEqual([{ text: "x" }]);
  });
});

describe("a save in parts that the native side refuses", () => {
  it("fails with the refused part's reason rather than the last call's", async () => {
    const { saveNote, WHOLE_SAVE_CHARS } = await import("./saveInParts");
    const calls: string[] = [];
    globalThis.__BRISKLET__ = {
      handlers: {},
      dispatch() {},
      invoke(cmd: string, args?: object) {
        calls.push(cmd);
        const a = args as { part?: number; text?: string };
        if (cmd === "note_save_part" && a.text !== undefined)
          return Promise.reject("This note is too big to save (text over 40 MB).");
        if (cmd === "note_save") return Promise.reject("The parts of this save do not fit together.");
        return Promise.resolve(null);
      },
    };
    try {
      const text = "x".repeat(WHOLE_SAVE_CHARS + 10);
      await expect(saveNote({ id: "A", html: "<p>x</p>", text }, { atOnce: true })).rejects.toBe(
        "This note is too big to save (text over 40 MB).",
      );
      expect(calls.at(-1)).toBe("note_save");
      // A save whose parts all went keeps the last call's own failure.
      globalThis.__BRISKLET__.invoke = (cmd: string) =>
        cmd === "note_save" ? Promise.reject("The disk is full.") : Promise.resolve(null);
      await expect(saveNote({ id: "B", text }, { atOnce: true })).rejects.toBe("The disk is full.");
    } finally {
      globalThis.__BRISKLET__ = undefined;
    }
  });
});
