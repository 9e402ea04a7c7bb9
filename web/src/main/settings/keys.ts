// Turning a key press into the text form the native side stores for a global
// shortcut: the held modifiers in a fixed order, then the key's `code`, joined
// by "+" (for example "Alt+Shift+KeyE").

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type KeyOutcome =
  | { type: "ignore" } // a modifier on its own: keep waiting for the key
  | { type: "cancel" } // Escape ends recording without a change
  | { type: "refuse"; message: string } // a key the shortcut cannot use; recording goes on
  | { type: "keys"; keys: string };

export const NEEDS_MODIFIER = "Use Super, Alt or Ctrl with the key.";

// Codes of keys that only ever modify another key.
const MODIFIER_CODES: readonly string[] = [
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  "MetaLeft",
  "MetaRight",
  "OSLeft",
  "OSRight",
  "CapsLock",
  "Fn",
  "FnLock",
  "AltGraph",
];

export function keyOutcome(press: KeyPress): KeyOutcome {
  const code = press.code;
  if (code === "Escape") return { type: "cancel" };
  // Some keyboards and input methods report no code at all; nothing can be stored then.
  if (code === "" || code === "Unidentified" || MODIFIER_CODES.includes(code)) return { type: "ignore" };
  // Shift alone would take a plain capital letter away from every app.
  if (!press.ctrlKey && !press.altKey && !press.metaKey) return { type: "refuse", message: NEEDS_MODIFIER };
  const words: string[] = [];
  if (press.ctrlKey) words.push("Control");
  if (press.altKey) words.push("Alt");
  if (press.shiftKey) words.push("Shift");
  if (press.metaKey) words.push("Super");
  words.push(code);
  return { type: "keys", keys: words.join("+") };
}
