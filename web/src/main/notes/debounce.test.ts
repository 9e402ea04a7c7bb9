import { describe, expect, it } from "vitest";
import { Debounced, failureText, type Timers } from "./debounce";

// Timers the test fires by hand, so nothing depends on real time.
function manualTimers() {
  let next = 1;
  const live = new Map<number, () => void>();
  const timers: Timers = {
    set: (fn) => {
      live.set(next, fn);
      return next++;
    },
    clear: (h) => void live.delete(h as number),
  };
  const fire = () => {
    const fns = [...live.values()];
    live.clear();
    fns.forEach((f) => f());
  };
  return { timers, fire, count: () => live.size };
}

describe("Debounced", () => {
  it("hands on only the newest value once the wait ends, with one timer running", () => {
    const t = manualTimers();
    const seen: string[] = [];
    const d = new Debounced<string>((v) => seen.push(v), 600, t.timers);
    d.push("a");
    d.push("ab");
    d.push("abc");
    expect(t.count()).toBe(1);
    expect(seen).toEqual([]);
    expect(d.pending).toBe(true);
    t.fire();
    expect(seen).toEqual(["abc"]);
    expect(d.pending).toBe(false);
  });

  it("flush hands on at once and leaves no timer to run it twice", () => {
    const t = manualTimers();
    const seen: number[] = [];
    const d = new Debounced<number>((v) => seen.push(v), 600, t.timers);
    d.push(1);
    d.flush();
    expect(seen).toEqual([1]);
    expect(t.count()).toBe(0);
    d.flush();
    t.fire();
    expect(seen).toEqual([1]);
  });

  it("cancel drops the waiting value", () => {
    const t = manualTimers();
    const seen: number[] = [];
    const d = new Debounced<number>((v) => seen.push(v), 600, t.timers);
    d.push(1);
    d.cancel();
    t.fire();
    d.flush();
    expect(seen).toEqual([]);
    d.push(2);
    t.fire();
    expect(seen).toEqual([2]);
  });
});

describe("failureText", () => {
  it.each([
    ["That is not a note.", "That is not a note."],
    [new Error("boom"), "boom"],
    [42, "42"],
  ])("gives the sentence of %s", (err, text) => {
    expect(failureText(err)).toBe(text);
  });
});
