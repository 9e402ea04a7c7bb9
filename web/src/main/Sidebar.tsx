import { PAGES, type PageId } from "./pages";

// Settings and Account sit apart at the bottom, as things one visits rarely.
const LOWER: readonly PageId[] = ["settings", "account"];

// `onNear` hears of a page's button as the pointer or the keyboard's focus comes to it,
// before any click: a page whose code loads when first shown starts loading then.
export function Sidebar({
  page,
  onGo,
  onNear,
}: {
  page: PageId;
  onGo: (page: PageId) => void;
  onNear?: (page: PageId) => void;
}) {
  const item = (p: (typeof PAGES)[number]) => (
    <li key={p.id}>
      <button
        type="button"
        class="nav-item"
        aria-current={p.id === page ? "page" : undefined}
        onClick={() => onGo(p.id)}
        onPointerEnter={() => onNear?.(p.id)}
        onFocus={() => onNear?.(p.id)}
      >
        {p.title}
      </button>
    </li>
  );
  return (
    <nav class="sidebar" aria-label="Pages">
      <ul class="nav-list">{PAGES.filter((p) => !LOWER.includes(p.id)).map(item)}</ul>
      <ul class="nav-list nav-lower">{PAGES.filter((p) => LOWER.includes(p.id)).map(item)}</ul>
    </nav>
  );
}
