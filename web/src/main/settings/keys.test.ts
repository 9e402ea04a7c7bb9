import { describe, expect, it } from "vitest";
import { keyOutcome, NEEDS_MODIFIER, type KeyPress } from "./keys";

const press = (code: string, mods: string = ""): KeyPress => ({
  code,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("keyOutcome", () => {
  it.each([
    ["KeyE", "as", "Alt+Shift+KeyE"],
    ["KeyN", "am", "Alt+Super+KeyN"],
    ["Space", "am", "Alt+Super+Space"],
    // The modifier words always come in the same order, whatever was held.
    ["Digit1", "msac", "Control+Alt+Shift+Super+Digit1"],
    ["F5", "c", "Control+F5"],
    ["ArrowUp", "sm", "Shift+Super+ArrowUp"],
  ])("%s with %s is %s", (code, mods, keys) => {
    expect(keyOutcome(press(code, mods))).toEqual({ type: "keys", keys });
  });

  it("refuses a key without Control, Alt or Super, also with Shift alone", () => {
    for (const p of [press("KeyE"), press("KeyE", "s"), press("F5", "s")])
      expect(keyOutcome(p)).toEqual({ type: "refuse", message: NEEDS_MODIFIER });
  });

  it("waits on modifiers pressed alone and on presses without a code", () => {
    for (const code of ["ShiftLeft", "ControlRight", "AltLeft", "MetaRight", "OSLeft", "", "Unidentified"])
      expect(keyOutcome(press(code, "cas"))).toEqual({ type: "ignore" });
  });

  it("cancels on Escape, with or without modifiers", () => {
    expect(keyOutcome(press("Escape"))).toEqual({ type: "cancel" });
    expect(keyOutcome(press("Escape", "am"))).toEqual({ type: "cancel" });
  });
});
