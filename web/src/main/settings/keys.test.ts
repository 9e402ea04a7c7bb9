import { describe, expect, it } from "vitest";
import { KeyRecorder, keyOutcome, NEEDS_MODIFIER, type KeyPress } from "./keys";

// Key events as WebKitGTK gives them on X11 (recorded under Xvfb with XTest presses):
// Super comes as its own key (code "OSLeft"/"OSRight") and never as a flag; Shift then
// Alt gives key "Meta" with metaKey set on the Alt key.
type Ev = { type: "down" | "up"; key: string; code: string; ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean };
const event = (e: Ev): KeyPress & { metaKey: boolean } => ({
  key: e.key,
  code: e.code,
  ctrlKey: e.ctrl ?? false,
  altKey: e.alt ?? false,
  shiftKey: e.shift ?? false,
  metaKey: e.meta ?? false,
  getModifierState: (name: string) =>
    (name === "Control" && !!e.ctrl) || (name === "Alt" && !!e.alt) || (name === "Shift" && !!e.shift) || (name === "Meta" && !!e.meta),
});

/** Plays a sequence through one recorder and returns the outcome of the last keydown that was not ignored. */
function play(events: Ev[], recorder = new KeyRecorder()) {
  let last: ReturnType<KeyRecorder["keydown"]> = { type: "ignore" };
  for (const e of events) {
    if (e.type === "up") recorder.keyup(event(e));
    else {
      const outcome = recorder.keydown(event(e));
      if (outcome.type !== "ignore") last = outcome;
    }
  }
  return last;
}

const superDown: Ev = { type: "down", key: "Super", code: "OSLeft" };
const superUp: Ev = { type: "up", key: "Super", code: "OSLeft" };
const altDown: Ev = { type: "down", key: "Alt", code: "AltLeft", alt: true };

describe("KeyRecorder, with the events WebKitGTK sends", () => {
  it.each<[string, Ev[], string]>([
    ["Control", [{ type: "down", key: "Control", code: "ControlLeft", ctrl: true }, { type: "down", key: "n", code: "KeyN", ctrl: true }], "Control+KeyN"],
    ["Alt", [altDown, { type: "down", key: "n", code: "KeyN", alt: true }], "Alt+KeyN"],
    ["right Alt", [{ type: "down", key: "Alt", code: "AltRight", alt: true }, { type: "down", key: "n", code: "KeyN", alt: true }], "Alt+KeyN"],
    ["Super", [superDown, { type: "down", key: "n", code: "KeyN" }], "Super+KeyN"],
    ["right Super", [{ type: "down", key: "Super", code: "OSRight" }, { type: "down", key: " ", code: "Space" }], "Super+Space"],
    // The default new-note keys: Super first, then Alt, as a hand presses them.
    ["Super then Alt", [superDown, altDown, { type: "down", key: "n", code: "KeyN", alt: true }], "Alt+Super+KeyN"],
    ["Alt then Super", [altDown, { type: "down", key: "Super", code: "OSLeft", alt: true }, { type: "down", key: "r", code: "KeyR", alt: true }], "Alt+Super+KeyR"],
    ["Control and Super", [{ type: "down", key: "Control", code: "ControlLeft", ctrl: true }, { type: "down", key: "Super", code: "OSLeft", ctrl: true }, { type: "down", key: "n", code: "KeyN", ctrl: true }], "Control+Super+KeyN"],
    ["Super and Shift", [superDown, { type: "down", key: "Shift", code: "ShiftLeft", shift: true }, { type: "down", key: "N", code: "KeyN", shift: true }], "Shift+Super+KeyN"],
    // Shift then Alt: the Alt key reads "Meta" with metaKey set, and still means Alt.
    ["Shift then Alt", [{ type: "down", key: "Shift", code: "ShiftLeft", shift: true }, { type: "down", key: "Meta", code: "AltLeft", shift: true, meta: true }, { type: "down", key: "E", code: "KeyE", alt: true, shift: true }], "Alt+Shift+KeyE"],
    ["all four", [{ type: "down", key: "Control", code: "ControlLeft", ctrl: true }, altDown, { type: "down", key: "Shift", code: "ShiftLeft", shift: true }, superDown, { type: "down", key: "1", code: "Digit1", ctrl: true, alt: true, shift: true }], "Control+Alt+Shift+Super+Digit1"],
  ])("%s", (_name, events, keys) => {
    expect(play(events)).toEqual({ type: "keys", keys });
  });

  it("refuses Shift alone and a key without modifiers", () => {
    expect(play([{ type: "down", key: "Shift", code: "ShiftLeft", shift: true }, { type: "down", key: "E", code: "KeyE", shift: true }])).toEqual({ type: "refuse", message: NEEDS_MODIFIER });
    expect(play([{ type: "down", key: "e", code: "KeyE" }])).toEqual({ type: "refuse", message: NEEDS_MODIFIER });
  });

  it("forgets Super once it is released, and keeps the other Super key held", () => {
    const recorder = new KeyRecorder();
    expect(play([superDown, superUp, altDown, { type: "down", key: "n", code: "KeyN", alt: true }], recorder)).toEqual({ type: "keys", keys: "Alt+KeyN" });
    const both = new KeyRecorder();
    expect(play([superDown, { type: "down", key: "Super", code: "OSRight" }, superUp, { type: "down", key: "n", code: "KeyN" }], both)).toEqual({ type: "keys", keys: "Super+KeyN" });
  });

  it("forgets Super on reset, when the page may have missed its release", () => {
    const recorder = new KeyRecorder();
    recorder.keydown(event(superDown));
    recorder.reset();
    expect(recorder.keydown(event({ type: "down", key: "n", code: "KeyN" }))).toEqual({ type: "refuse", message: NEEDS_MODIFIER });
  });

  it("takes Super from the engine's modifier state where it has one", () => {
    const press = { ...event({ type: "down", key: "n", code: "KeyN" }), getModifierState: (m: string) => m === "Super" };
    expect(new KeyRecorder().keydown(press)).toEqual({ type: "keys", keys: "Super+KeyN" });
  });
});

describe("keyOutcome", () => {
  it("waits on modifiers pressed alone and on presses without a code", () => {
    for (const code of ["ShiftLeft", "ControlRight", "AltLeft", "MetaRight", "OSLeft", "OSRight", "", "Unidentified"])
      expect(keyOutcome(event({ type: "down", key: "x", code, ctrl: true, alt: true }))).toEqual({ type: "ignore" });
  });

  it("cancels on Escape, with or without modifiers", () => {
    expect(keyOutcome(event({ type: "down", key: "Escape", code: "Escape" }))).toEqual({ type: "cancel" });
    expect(keyOutcome(event({ type: "down", key: "Escape", code: "Escape", alt: true }), true)).toEqual({ type: "cancel" });
  });

  it("keeps the modifier words in one order whatever was held", () => {
    expect(keyOutcome(event({ type: "down", key: "F5", code: "F5", ctrl: true }))).toEqual({ type: "keys", keys: "Control+F5" });
    expect(keyOutcome(event({ type: "down", key: "ArrowUp", code: "ArrowUp", shift: true }), true)).toEqual({ type: "keys", keys: "Shift+Super+ArrowUp" });
  });
});
