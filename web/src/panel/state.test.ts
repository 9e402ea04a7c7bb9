import { describe, expect, it } from "vitest";
import { EMPTY, onReturn, readPayload, sizeFor, statusLine, stepCounter } from "./state";

describe("readPayload", () => {
  it("keeps what is well formed and empties the rest", () => {
    const p = readPayload({
      question: "Wie funktioniert TLS?",
      thumbnail: "javascript:alert(1)",
      title: 7,
      steps: [{ title: "Hello", caption: "c" }, 3, { title: null }],
      index: 1.5,
      streaming: "yes",
      status: "asking",
      failure: null,
      savedAt: 1700000000000,
      canAskAgain: true,
      focus: 4,
    });
    expect(p.question).toBe("Wie funktioniert TLS?");
    expect(p.thumbnail).toBeNull();
    expect(p.title).toBe("");
    expect(p.steps).toEqual([
      { title: "Hello", caption: "c" },
      { title: "", caption: "" },
      { title: "", caption: "" },
    ]);
    expect(p.index).toBe(-1);
    expect(p.streaming).toBe(false);
    expect(p.savedAt).toBe(1700000000000);
    expect(p.canAskAgain).toBe(true);
    expect(p.focus).toBe(4);
    expect(readPayload([1, 2])).toEqual(EMPTY);
    expect(readPayload({ thumbnail: "data:image/png;base64,AAAA" }).thumbnail).toBe("data:image/png;base64,AAAA");
  });
});

describe("onReturn", () => {
  const saved = { ...EMPTY, question: "What is TLS?", canAskAgain: true, status: "idle" };
  it.each([
    ["a new question", "  Why is the sky blue?  ", false, EMPTY, { type: "ask", question: "Why is the sky blue?" }],
    ["the saved answer's question again", "What is TLS? ", false, saved, { type: "askAgain" }],
    ["another question after a saved answer", "What is DNS?", false, saved, { type: "ask", question: "What is DNS?" }],
    ["a new line", "x", true, EMPTY, null],
    ["nothing typed", "   ", false, EMPTY, null],
  ])("%s", (_name, typed, shift, payload, want) => {
    expect(onReturn(typed as string, shift as boolean, payload as typeof EMPTY)).toEqual(want);
  });
  it("sends an empty question when a region is marked", () => {
    expect(onReturn("", false, { ...EMPTY, thumbnail: "data:image/png;base64,AA" })).toEqual({ type: "ask", question: "" });
  });
  it("cuts the question to 2000 characters", () => {
    const msg = onReturn("é".repeat(2100), false, EMPTY);
    expect(msg?.type === "ask" && [...msg.question].length).toBe(2000);
  });
});

describe("lines", () => {
  it("says what the answer is doing", () => {
    expect(statusLine({ ...EMPTY, status: "asking" })).toBe("Thinking…");
    expect(statusLine({ ...EMPTY, status: "asking", steps: [{ title: "a", caption: "" }] })).toBe("Drawing…");
    expect(statusLine({ ...EMPTY, status: "failed" })).toBe("");
    expect(statusLine(EMPTY)).toBe("");
  });
  it("counts steps and asks for the sheet plus its margin", () => {
    const steps = [1, 2, 3, 4, 5].map((n) => ({ title: `s${n}`, caption: "" }));
    expect(stepCounter({ ...EMPTY, steps, index: 1 })).toBe("2 / 5");
    expect(stepCounter(EMPTY)).toBe("");
    expect(sizeFor(123.2)).toEqual({ type: "size", height: 160 });
  });
});
