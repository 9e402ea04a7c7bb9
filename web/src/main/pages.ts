// The views of the main window, in the order the sidebar lists them. `id` is
// also the name the native side uses when it asks for a view ("show-page").
export const PAGES = [
  { id: "home", title: "Home" },
  { id: "notes", title: "Notes" },
  { id: "snippets", title: "Snippets" },
  { id: "reminders", title: "Reminders" },
  { id: "history", title: "History" },
  { id: "models", title: "3D models" },
  { id: "library", title: "Library" },
  { id: "invite", title: "Invite friends" },
  { id: "settings", title: "Settings" },
  { id: "account", title: "Account" },
] as const;

export type PageId = (typeof PAGES)[number]["id"];

export const HOME: PageId = "home";

// A list rather than an object lookup, so that names such as "toString" or
// "__proto__" in a payload never match anything.
const IDS: readonly string[] = PAGES.map((p) => p.id);

/**
 * The view a "show-page" payload names, or nothing for anything else (null,
 * a name of no view, or a value that is not a text). Names match exactly.
 */
export function pageFromEvent(payload: unknown): PageId | undefined {
  return typeof payload === "string" && IDS.includes(payload) ? (payload as PageId) : undefined;
}

export function titleOf(page: PageId): string {
  return PAGES.find((p) => p.id === page)!.title;
}
