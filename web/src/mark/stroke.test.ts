import { describe, expect, it } from "vitest";
import { boxOf, questionBoxAt, readStrokeMessage, Watchdog, type Timers } from "./stroke";

describe("readStrokeMessage", () => {
  it.each([
    [{ points: [[1, 2], [3, 4]], done: false }, { points: [[1, 2], [3, 4]], done: false }],
    [{ points: [[1, null], [5, 6], [7], "x"], done: true }, { points: [[5, 6]], done: true }],
    [{ points: [], done: true }, { points: [], done: true }],
    [{ points: [[1, 2]] }, null],
    [{ points: "no", done: true }, null],
    [null, null],
    ["text", null],
  ])("%j", (payload, expected) => {
    expect(readStrokeMessage(payload)).toEqual(expected);
  });
});

describe("question box", () => {
  const view = { width: 1000, height: 700 };
  const size = { width: 300, height: 100 };
  it.each([
    ["below the stroke", { left: 100, top: 100, right: 400, bottom: 200 }, { left: 100, top: 214 }],
    ["above when below does not fit", { left: 100, top: 500, right: 400, bottom: 650 }, { left: 100, top: 386 }],
    ["kept inside on the right", { left: 900, top: 100, right: 950, bottom: 120 }, { left: 692, top: 134 }],
    ["centred without a stroke", null, { left: 350, top: 300 }],
  ])("%s", (_name, box, expected) => {
    expect(questionBoxAt(box, view, size)).toEqual(expected);
  });
  it("boxes points", () => {
    expect(boxOf([[5, 9], [1, 12], [3, 2]])).toEqual({ left: 1, top: 2, right: 5, bottom: 12 });
    expect(boxOf([])).toBeNull();
  });
});

describe("Watchdog", () => {
  // Timers run only when the test says so.
  function manual() {
    const pending = new Map<number, () => void>();
    let next = 1;
    const timers: Timers = {
      set: (fn) => {
        pending.set(next, fn);
        return next++;
      },
      clear: (h) => void pending.delete(h as number),
    };
    const fire = () => [...pending.values()].forEach((fn) => fn());
    return { timers, pending, fire };
  }

  it("expires once after the last kick, not before", () => {
    const m = manual();
    let expired = 0;
    const dog = new Watchdog(1000, () => expired++, m.timers);
    dog.kick();
    dog.kick();
    expect(m.pending.size).toBe(1);
    m.fire();
    expect(expired).toBe(1);
    expect(dog.armed).toBe(false);
  });

  it("a stopped watchdog never expires", () => {
    const m = manual();
    let expired = 0;
    const dog = new Watchdog(1000, () => expired++, m.timers);
    dog.kick();
    dog.stop();
    m.fire();
    expect(expired).toBe(0);
  });
});
