// Where no compositor runs, nothing shows through the mark window: "mark-begin" then brings
// the picture of the display, which the page lays under the stroke.

const PREFIX = "data:image/png;base64,";

/**
 * The picture of "mark-begin", when it carries one: a PNG data URL of base64 characters
 * only. Anything else (no key, null, another kind of address) gives null, and the page
 * stays see-through.
 */
export function readBackdrop(begin: unknown): string | null {
  if (typeof begin !== "object" || begin === null) return null;
  const { backdrop } = begin as { backdrop?: unknown };
  if (typeof backdrop !== "string" || !backdrop.startsWith(PREFIX)) return null;
  const data = backdrop.slice(PREFIX.length);
  if (data.length === 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(data)) return null;
  return backdrop;
}
