import { describe, expect, it } from "vitest";
import { type StepKey, stepFor } from "./keys";

const press = (key: string, more: Partial<StepKey> = {}): StepKey => ({
  key,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  isComposing: false,
  ...more,
});

describe("stepFor", () => {
  it("steps with the arrows outside the field and in an empty one", () => {
    expect(stepFor(press("ArrowRight"), 10, false, "")).toBe("next");
    expect(stepFor(press("ArrowLeft"), 10, false, "typed")).toBe("prev");
    expect(stepFor(press("ArrowRight"), 10, true, "")).toBe("next");
    expect(stepFor(press("ArrowLeft"), 10, true, "")).toBe("prev");
  });

  it("leaves the arrows to the caret, to shortcuts and to other keys", () => {
    const cases: Array<[StepKey, number, boolean, string]> = [
      [press("ArrowRight"), 10, true, "why does the heart"],
      [press("ArrowRight", { shiftKey: true }), 10, false, ""],
      [press("ArrowLeft", { ctrlKey: true }), 10, false, ""],
      [press("ArrowLeft", { altKey: true }), 10, false, ""],
      [press("ArrowRight", { metaKey: true }), 10, false, ""],
      [press("ArrowRight", { isComposing: true }), 10, true, ""],
      [press("ArrowRight"), 0, false, ""],
      [press("ArrowUp"), 10, false, ""],
      [press("Enter"), 10, false, ""],
    ];
    for (const [e, steps, inField, text] of cases) expect(stepFor(e, steps, inField, text)).toBeNull();
  });
});
