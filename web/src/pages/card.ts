// card.html: the page of the card window. The native side sends it everything it shows as
// "nb" {fn, args} messages; the page draws the answer as it streams in and reports back
// through "card_event".
import "@fontsource/kalam/400.css";
import "@fontsource/kalam/700.css";
import "./card.css";
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";
import { startCardPage } from "../card/start";
import { CardView } from "../card/view";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else {
  const copy = (text: string) => {
    navigator.clipboard?.writeText(text).catch((err) => console.error("card: copy", err));
  };
  let view: CardView | null = null;
  const page = startCardPage({
    copy,
    changed: () => {
      view?.render();
      page.reportSize();
    },
    wordsHeight: () => view?.wordsHeight() ?? 360,
    setTimer: (fn, ms) => window.setTimeout(fn, ms),
    clearTimer: (handle) => window.clearTimeout(handle as number),
  });
  view = new CardView(document, page, copy);
  view.render();
  window.addEventListener("error", (e) => page.reportError(e.message || String(e.error)));
  window.addEventListener("unhandledrejection", (e) => page.reportError(String(e.reason)));
}
