// pill.html: the page of the "pill" and "pill-zone" windows (told apart by #zone). The zone
// only takes dragged files, which the native side handles; it draws nothing.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";
import { startPillPage } from "../pill/page";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else if (location.hash !== "#zone")
  startPillPage().catch((err) => console.error("pill: the page could not start", err));
