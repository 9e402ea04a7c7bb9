// pointer.html: the page of the pointer window, a transparent, click-through layer over the
// display that holds the marked region. It draws a dot with a short label where the native
// side says ("pointer" with x, y and label), glides it from spot to spot while it is shown,
// and takes it away on "pointer" null.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";
import { domPointerView, POINTER_CSS, startPointerPage } from "../pointer/pointer";

const style = document.createElement("style");
style.textContent = POINTER_CSS;
document.head.append(style);

const view = domPointerView<HTMLDivElement>(document, () => ({ width: window.innerWidth, height: window.innerHeight }));

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else startPointerPage(view).catch((err) => console.error("pointer: start", err));
