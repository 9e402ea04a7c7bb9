// panel.html: the page of the panel window. The native side sends it the whole panel as the
// event "panel"; the page reports what the user does through "panel_event".
import "@fontsource/kalam/700.css";
import "./panel.css";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";
import { type PanelMsg, readPayload } from "../panel/state";
import { PanelView } from "../panel/view";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else {
  const send = (msg: PanelMsg) => {
    invoke("panel_event", { msg }).catch((err) => console.error("panel:", err));
  };
  const view = new PanelView(document, send);
  listen("panel", (payload) => view.render(readPayload(payload)))
    .then(() => send({ type: "ready" }))
    .catch((err) => console.error("panel: listen", err));
  new ResizeObserver(() => view.reportSize()).observe(document.querySelector(".sheet")!);
  window.addEventListener("error", (e) => send({ type: "error", message: e.message || String(e.error) }));
  window.addEventListener("unhandledrejection", (e) => send({ type: "error", message: String(e.reason) }));
}
