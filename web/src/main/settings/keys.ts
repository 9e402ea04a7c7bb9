// Turning a key press into the text form the native side stores for a global
// shortcut: the held modifiers in a fixed order, then the key's `code`, joined
// by "+" (for example "Alt+Shift+KeyE").
//
// Control, Alt and Shift come with every key event as flags. Super does not:
// under WebKitGTK on X11 a key pressed with Super held has `metaKey` false and
// `getModifierState` answers false for "Meta", "OS" and "Super" alike, while the
// Super key itself arrives as its own keydown and keyup (key "Super", code
// "OSLeft" or "OSRight"). So the recorder follows the Super keys going down and
// up. `metaKey` is no sign of Super here: it is X11's Meta, which sits on the
// Alt key (Shift then Alt gives key "Meta" with `metaKey` true).

export interface KeyPress {
  code: string;
  key?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  getModifierState?: (key: string) => boolean;
}

export type KeyOutcome =
  | { type: "ignore" } // a modifier on its own: keep waiting for the key
  | { type: "cancel" } // Escape ends recording without a change
  | { type: "refuse"; message: string } // a key the shortcut cannot use; recording goes on
  | { type: "keys"; keys: string };

export const NEEDS_MODIFIER = "Use Super, Alt or Ctrl with the key.";

// The codes of the Super keys, as engines report them ("OS…" in WebKitGTK,
// "Meta…" in the current standard). The key name is a fallback only for presses
// without a code: on X11, Shift+Alt gives key "Meta" on the Alt key.
const SUPER_CODES: readonly string[] = ["OSLeft", "OSRight", "MetaLeft", "MetaRight"];
const SUPER_KEYS: readonly string[] = ["Super", "OS"];

// Codes of keys that only ever modify another key.
const MODIFIER_CODES: readonly string[] = [
  "ControlLeft",
  "ControlRight",
  "AltLeft",
  "AltRight",
  "ShiftLeft",
  "ShiftRight",
  ...SUPER_CODES,
  "CapsLock",
  "Fn",
  "FnLock",
  "AltGraph",
];

function isSuperKey(press: { code: string; key?: string }): boolean {
  if (SUPER_CODES.includes(press.code)) return true;
  const noCode = press.code === "" || press.code === "Unidentified";
  return noCode && press.key !== undefined && SUPER_KEYS.includes(press.key);
}

// Left and right Super are followed apart: releasing one leaves the other held.
function superId(press: { code: string }): string {
  return SUPER_CODES.includes(press.code) ? press.code : "Super";
}

// The flags an engine may give for Super besides its key events. Each name is
// asked on its own, since a modifier name an engine does not know may throw.
function superFlag(press: KeyPress): boolean {
  for (const name of ["Super", "OS"]) {
    try {
      if (press.getModifierState?.(name)) return true;
    } catch {
      // an unknown modifier name: not held
    }
  }
  return false;
}

/**
 * What one press means, given whether a Super key is held (as the recorder
 * followed it).
 */
export function keyOutcome(press: KeyPress, superHeld = false): KeyOutcome {
  const code = press.code;
  if (code === "Escape") return { type: "cancel" };
  // Some keyboards and input methods report no code at all; nothing can be stored then.
  if (code === "" || code === "Unidentified" || MODIFIER_CODES.includes(code) || isSuperKey(press))
    return { type: "ignore" };
  const withSuper = superHeld || superFlag(press);
  // Shift alone would take a plain capital letter away from every app.
  if (!press.ctrlKey && !press.altKey && !withSuper) return { type: "refuse", message: NEEDS_MODIFIER };
  const words: string[] = [];
  if (press.ctrlKey) words.push("Control");
  if (press.altKey) words.push("Alt");
  if (press.shiftKey) words.push("Shift");
  if (withSuper) words.push("Super");
  words.push(code);
  return { type: "keys", keys: words.join("+") };
}

/**
 * Follows the Super keys between key events of one recording. `reset` forgets
 * them, for when the page loses the keyboard and a release may go unseen.
 */
export class KeyRecorder {
  private readonly held = new Set<string>();

  keydown(press: KeyPress): KeyOutcome {
    if (isSuperKey(press)) this.held.add(superId(press));
    return keyOutcome(press, this.held.size > 0);
  }

  keyup(press: { code: string; key?: string }): void {
    if (isSuperKey(press)) this.held.delete(superId(press));
  }

  reset(): void {
    this.held.clear();
  }
}
