import { describe, expect, it } from "vitest";
import { keptPoints, readDrawRequest } from "./selftest";

describe("readDrawRequest", () => {
  it.each([
    [{ points: [[1, 2], [3, null], "x"], question: "Why?" }, { points: [[1, 2]], question: "Why?" }],
    [{ points: [] }, { points: [], question: "" }],
    [{ question: "Why?" }, null],
    [null, null],
  ])("%j", (payload, expected) => {
    expect(readDrawRequest(payload)).toEqual(expected);
  });
});

describe("keptPoints", () => {
  it("skips points closer than 2 units to the last one kept", () => {
    expect(keptPoints([[0, 0], [1, 1], [1.5, 1.2], [2, 0], [3, 0], [4.1, 0]])).toEqual([[0, 0], [2, 0], [4.1, 0]]);
  });
  it("keeps the first of a stroke that never moves 2 units", () => {
    expect(keptPoints([[5, 5], [5.5, 5], [6, 6]])).toEqual([[5, 5]]);
  });
});
