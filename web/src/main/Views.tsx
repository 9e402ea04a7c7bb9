import { titleOf, type PageId } from "./pages";

export function Home({ askKeys }: { askKeys?: string }) {
  return (
    <section class="view home">
      <h1 class="home-title">Ask about your screen</h1>
      {askKeys && (
        <p class="home-shortcut">
          <kbd class="keys">{askKeys}</kbd>
        </p>
      )}
    </section>
  );
}

// What each page says until it has content of its own.
const PLACEHOLDER: Record<Exclude<PageId, "home">, string> = {
  notes: "Notes will appear here.",
  snippets: "Snippets will appear here.",
  reminders: "Reminders will appear here.",
  history: "Your past questions will appear here.",
  models: "3D models will appear here.",
  library: "The library will appear here.",
  invite: "Invite friends will appear here.",
  settings: "Settings will appear here.",
  account: "Your account will appear here.",
};

export function Placeholder({ page }: { page: Exclude<PageId, "home"> }) {
  return (
    <section class="view">
      <h1 class="view-title">{titleOf(page)}</h1>
      <p class="view-empty">{PLACEHOLDER[page]}</p>
    </section>
  );
}
