// Reading the reply of "shortcuts_list": an array with one entry per shortcut
// slot, each { kind, title, keys, isDefault, ok, error }, where `keys` is the
// text the native side shows for the slot's current combination.

/** The display text of the "ask" slot, or nothing when the reply has none. */
export function askKeys(reply: unknown): string | undefined {
  if (!Array.isArray(reply)) return undefined;
  for (const entry of reply) {
    if (typeof entry !== "object" || entry === null) continue;
    const { kind, keys } = entry as { kind?: unknown; keys?: unknown };
    if (kind !== "ask") continue;
    return typeof keys === "string" && keys.trim() !== "" ? keys : undefined;
  }
  return undefined;
}
