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
