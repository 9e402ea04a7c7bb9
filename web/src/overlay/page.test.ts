import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { Sheet } from "../engine";
import { DEFAULT_WAIT, OverlayPage } from "./page";
import { detectDrawing, readToPage, type FromPage } from "./protocol";

const HANDSHAKE = readFileSync(resolve(import.meta.dirname, "../engine/fixtures/handshake.ndjson"), "utf8");

function setup() {
  const sent: FromPage[] = [];
  const shown: ((() => Sheet) | null)[] = [];
  const waits: (string | null)[] = [];
  const page = new OverlayPage({ send: (m) => sent.push(m), show: (s) => shown.push(s), wait: (t) => waits.push(t) });
  const bl = (fn: string, ...args: unknown[]) => page.handle({ fn, args });
  const snapshots = () => sent.filter((m): m is Extract<FromPage, { type: "snapshot" }> => m.type === "snapshot");
  const last = () => snapshots()[snapshots().length - 1];
  return { page, sent, shown, waits, bl, snapshots, last };
}

/** Feeds a text in pieces of `n` characters, as a stream would. */
function stream(bl: (fn: string, ...a: unknown[]) => void, text: string, n: number) {
  for (let i = 0; i < text.length; i += n) bl("feed", text.slice(i, i + n));
}

describe("detectDrawing", () => {
  it.each([
    ['{"t":"card"', false, "yes"],
    ['  {"t"', false, "yes"],
    ["{", false, "undecided"],
    ['{"', false, "undecided"],
    ['{"t', false, "undecided"],
    ["", false, "undecided"],
    ["", true, "no"],
    ["Hello", false, "no"],
    ['{"type"', false, "no"],
    ["{", true, "no"],
    ['{"t"', true, "yes"],
    // Only the first 24 characters count.
    [`${" ".repeat(24)}{"t"`, false, "no"],
  ])("%j final=%s → %s", (text, final, want) => {
    expect(detectDrawing(text, final)).toBe(want);
  });
});

describe("readToPage", () => {
  it.each([
    [{ fn: "feed", args: ["x"] }, { fn: "feed", args: ["x"] }],
    [{ fn: "waiting", args: [true] }, { fn: "waiting", args: [true, ""] }],
    [{ fn: "clear", args: [true] }, { fn: "clear", args: [true] }],
    [{ fn: "goto", args: [2] }, { fn: "goto", args: [2] }],
    [{ fn: "goto", args: [-1] }, { error: "goto without a step number" }],
    [{ fn: "goto", args: [1.5] }, { error: "goto without a step number" }],
    [{ fn: "feed", args: [3] }, { error: "feed without text" }],
    [{ fn: "spin", args: [] }, { error: 'unknown message "spin"' }],
    ["feed", { error: "a message that is not an object" }],
    [{ args: [] }, { error: "a message without a name" }],
  ])("%j", (payload, want) => {
    expect(readToPage(payload)).toEqual(want);
  });
});

describe("OverlayPage", () => {
  it("reports the steps as they stream in, following the newest, then the end", () => {
    const { bl, last, snapshots } = setup();
    bl("reset");
    stream(bl, HANDSHAKE, 37);
    expect(last()).toMatchObject({ title: "TCP three-way handshake", streaming: true, index: 4 });
    expect(last().steps).toHaveLength(5);
    // Steps grew one at a time, and each snapshot followed the newest.
    const counts = snapshots().map((s) => s.steps.length);
    expect(counts).toEqual([...counts].sort((a, b) => a - b));
    expect(snapshots().every((s) => s.index === s.steps.length - 1)).toBe(true);
    bl("end");
    expect(last()).toMatchObject({ streaming: false, index: 4 });
    expect(last().steps[1]).toEqual({ title: "SYN", caption: "The client asks to connect and picks its first sequence number." });
  });

  it("steps with next, prev and goto, within the steps there are", () => {
    const { bl, last, sent } = setup();
    bl("feed", HANDSHAKE);
    bl("end");
    bl("goto", 0);
    expect(last().index).toBe(0);
    const before = sent.length;
    bl("prev");
    expect(sent.length).toBe(before);
    bl("next");
    bl("next");
    expect(last().index).toBe(2);
    bl("goto", 9);
    expect(last().index).toBe(2);
    bl("goto", 4);
    bl("next");
    expect(last().index).toBe(4);
  });

  it("stays on the step the user chose while later steps arrive", () => {
    const { bl, last } = setup();
    const cut = HANDSHAKE.indexOf('{"t":"step","title":"ACK"');
    bl("feed", HANDSHAKE.slice(0, cut));
    expect(last().index).toBe(2);
    bl("prev");
    bl("feed", HANDSHAKE.slice(cut));
    expect(last()).toMatchObject({ index: 1 });
    expect(last().steps).toHaveLength(5);
    // Going to the newest step follows again.
    bl("goto", 4);
    expect(last().index).toBe(4);
  });

  it("holds a beginning that may still become a drawing, and draws once it is one", () => {
    const { bl, last, shown } = setup();
    bl("feed", " {");
    expect(shown).toEqual([]);
    expect(last()).toMatchObject({ streaming: true, steps: [] });
    bl("feed", '"t":"scene","title":"T"}\n{"t":"step","title":"one"}\n');
    expect(last()).toMatchObject({ title: "T", index: 0, steps: [{ title: "one", caption: "" }] });
    expect(shown[shown.length - 1]?.().w).toBeGreaterThan(0);
  });

  it("reports an answer that is not a drawing as done with no steps, drawing nothing", () => {
    const { bl, last, shown } = setup();
    bl("feed", "Hello, here is ");
    bl("feed", '{"t":"step","title":"x"}\n');
    bl("end");
    expect(last()).toEqual({ type: "snapshot", title: "", index: -1, streaming: false, steps: [] });
    expect(shown).toEqual([]);
  });

  it("reads a last line without a line feed at the end", () => {
    const { bl, last } = setup();
    bl("feed", '{"t":"scene","title":"T"}\n{"t":"step","title":"only"}');
    expect(last().steps).toHaveLength(0);
    bl("end");
    expect(last()).toMatchObject({ streaming: false, index: 0, steps: [{ title: "only" }] });
  });

  it("forgets everything on reset and on clear", () => {
    for (const fn of ["reset", "clear"]) {
      const { bl, last, shown } = setup();
      bl("feed", HANDSHAKE);
      bl("end");
      bl(fn, true);
      expect(last()).toEqual({ type: "snapshot", title: "", index: -1, streaming: false, steps: [] });
      expect(shown[shown.length - 1]).toBeNull();
      // What comes next is a new answer, judged afresh.
      bl("feed", HANDSHAKE);
      expect(last().steps).toHaveLength(5);
    }
  });

  it("shows the wait note until the drawing starts, and reports its words", () => {
    const { bl, sent, waits } = setup();
    bl("waiting", true, "");
    bl("waiting", true, "Making a careful picture");
    bl("feed", '{"t":"scene","title":"T"}\n');
    expect(waits).toEqual([DEFAULT_WAIT, "Making a careful picture", null]);
    expect(sent.filter((m) => m.type === "waitInfo")).toEqual([
      { type: "waitInfo", value: DEFAULT_WAIT },
      { type: "waitInfo", value: "Making a careful picture" },
      { type: "waitInfo" },
    ]);
  });

  it("reports lines it cannot use and unknown messages, a few per answer", () => {
    const { bl, sent } = setup();
    bl("feed", '{"t":"scene"}\n' + "{bad\n".repeat(8));
    bl("spin");
    const errors = sent.filter((m) => m.type === "error").map((m) => (m as { message: string }).message);
    expect(errors).toHaveLength(6);
    expect(errors[0]).toBe("a diagram line was skipped: a line that is not JSON: {bad");
    expect(errors[5]).toBe('unknown message "spin"');
  });

  it("sends a snapshot only when something in it changed", () => {
    const { bl, snapshots } = setup();
    bl("feed", '{"t":"scene","title":"T"}\n{"t":"step","title":"a"}\n');
    const n = snapshots().length;
    bl("feed", '{"t":"box","id":"x","label":"X"}\n');
    bl("next");
    expect(snapshots().length).toBe(n);
  });
});
