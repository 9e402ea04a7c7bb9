// overlay.html: the page of the transparent overlay window. The native side sends it the
// answer as "bl" {fn, args} messages; the page draws the diagram as it streams in and reports
// its steps back through "overlay_event".
import "@fontsource/kalam/400.css";
import "@fontsource/kalam/700.css";
import "./overlay.css";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";
import { OverlayPage } from "../overlay/page";
import { PAGE_EVENT, REPORT_COMMAND, type FromPage } from "../overlay/protocol";
import { OverlayView } from "../overlay/view";

function report(msg: FromPage): void {
  invoke(REPORT_COMMAND, { msg }).catch((err) => console.error(`overlay: ${msg.type}`, err));
}

const holder = document.createElement("div");
holder.className = "sheet";
const note = document.createElement("div");
note.className = "wait";
note.hidden = true;
document.body.append(holder, note);

if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else {
  const view = new OverlayView(holder, note, window);
  const page = new OverlayPage({ send: report, show: (s) => view.show(s), wait: (t) => view.wait(t) });
  window.addEventListener("resize", () => page.engine.hasContent && view.show(() => page.engine.sheet(page.index)));
  // "ready" goes out only once the listener is in place, so nothing the native side held
  // back for this page is missed. Every load of the page says it again.
  listen(PAGE_EVENT, (payload) => {
    try {
      page.handle(payload);
    } catch (err) {
      report({ type: "error", message: err instanceof Error ? err.message : String(err) });
    }
  })
    .then(() => report({ type: "ready" }))
    .catch((err) => console.error(`overlay: cannot listen for ${PAGE_EVENT}`, err));
}
