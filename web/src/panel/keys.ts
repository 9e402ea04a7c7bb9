// The panel's step keys: → and ← step through the explanation shown beside the panel (the
// 3D scene on the stage or the drawing on the overlay), unless the key is editing text.

export interface StepKey {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  isComposing: boolean;
}

/**
 * What a key press does to the steps: "next", "prev" or nothing. In the question field the
 * arrows move the caret as soon as there is text to move it in; an empty field, or a press
 * anywhere else on the panel, steps.
 */
export function stepFor(
  e: StepKey,
  steps: number,
  inField: boolean,
  fieldText: string,
): "next" | "prev" | null {
  if (steps === 0 || e.isComposing || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return null;
  if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return null;
  if (inField && fieldText !== "") return null;
  return e.key === "ArrowRight" ? "next" : "prev";
}
