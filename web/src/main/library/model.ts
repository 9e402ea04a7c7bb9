// The Library page's reading of the native side's list ("library_list"): the ready-made
// models in catalogue order, and the search over them.

export interface LibraryItem {
  id: string;
  name: string;
  detail: string;
  parts: string[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The items of a reply; anything that is not an entry with an id is left out. */
export function readLibrary(reply: unknown): LibraryItem[] {
  if (!Array.isArray(reply)) return [];
  const out: LibraryItem[] = [];
  for (const raw of reply) {
    if (!raw || typeof raw !== "object") continue;
    const r = raw as Record<string, unknown>;
    const id = text(r.id);
    if (!id) continue;
    const parts = Array.isArray(r.parts) ? r.parts.filter((p): p is string => typeof p === "string") : [];
    out.push({ id, name: text(r.name) || id, detail: text(r.detail), parts });
  }
  return out;
}

// Case and accents do not matter to a search: "Ecorce" finds "écorce".
function folded(s: string): string {
  return s.normalize("NFKD").replace(/\p{M}/gu, "").toLocaleLowerCase();
}

/**
 * The items a search keeps, in their order: every word of the search is in the model's name,
 * id, detail or one of its parts. An empty search keeps them all.
 */
export function search(items: LibraryItem[], query: string): LibraryItem[] {
  const words = folded(query).split(/\s+/u).filter(Boolean);
  if (!words.length) return items;
  return items.filter((item) => {
    const hay = folded([item.name, item.id.replace(/[_-]/g, " "), item.detail, ...item.parts].join("\n"));
    return words.every((w) => hay.includes(w));
  });
}

/** The address of a model's small picture, served beside the pages. */
export function pictureOf(id: string): string {
  return `/library/${encodeURIComponent(id)}.jpg`;
}

/** The line under a model's name: its detail, or how many parts it shows. */
export function aboutOf(item: LibraryItem): string {
  if (item.detail) return item.detail.charAt(0).toUpperCase() + item.detail.slice(1);
  const n = item.parts.length;
  return n === 0 ? "" : n === 1 ? "1 part" : `${n} parts`;
}
