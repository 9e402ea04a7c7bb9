// The library's catalogue ("packs/catalog.txt"): one model a line, "id (description): part, part".
// The native side reads the same file for the library's list; this reader follows the same rules
// so that the engine's tests see the catalogue as the library does.

export interface CatalogEntry {
  id: string;
  name: string;
  detail: string;
  parts: string[];
}

const ID = /^[A-Za-z0-9_-]{1,60}$/;

// "part_screw_nut" is shown as "Screw nut", "air_conditioner" as "Air conditioner".
export function displayName(text: string): string {
  const rest = text.length >= 5 && text.startsWith("part_") ? text.slice(5) : text;
  const spaced = rest.replace(/[_-]/g, " ");
  const first = spaced.codePointAt(0);
  if (first === undefined) return spaced;
  const head = String.fromCodePoint(first);
  return head.toUpperCase() + spaced.slice(head.length);
}

// One line of the catalogue, or null for a line the library skips.
export function parseCatalogLine(line: string): CatalogEntry | null {
  const open = line.indexOf(" (");
  if (open < 0) return null;
  const id = line.slice(0, open);
  if (!ID.test(id)) return null;
  const close = line.indexOf("): ", open + 2);
  if (close < 0) return null;
  let description = line.slice(open + 2, close);
  const parts = line
    .slice(close + 3)
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "");
  const small = description.indexOf(", a small part");
  if (small >= 0) description = description.slice(0, small);
  description = description.trim();
  let name = description, detail = "";
  const inner = description.indexOf(" (");
  if (inner >= 0) {
    name = description.slice(0, inner).trim();
    detail = description.slice(inner + 2);
    if (detail.endsWith(")")) detail = detail.slice(0, -1);
    detail = detail.trim();
  }
  if (name === "") name = displayName(id);
  return { id, name, detail, parts };
}

// The lines of the catalogue's text: split at line feeds, a carriage return before one dropped.
export function catalogLines(text: string): string[] {
  const lines = text.split("\n").map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  return lines;
}

export function parseCatalog(text: string): CatalogEntry[] {
  return catalogLines(text)
    .map(parseCatalogLine)
    .filter((e): e is CatalogEntry => e !== null);
}

// The line of the 3D instruction text's list of ready-made models that tells one model.
export function readyModelLine(e: CatalogEntry): string {
  const what = e.detail ? `${e.name} (${e.detail})` : e.name;
  const parts = e.parts.filter((p) => !/[0-9]$/.test(p));
  return `- ${e.id}: ${what}${parts.length ? `; its parts: ${parts.map((p) => `'${p}'`).join(", ")}` : ""}.`;
}
