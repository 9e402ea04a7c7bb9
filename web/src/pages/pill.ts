// pill.html: the page of the "pill" window.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";
import { startPillPage } from "../pill/page";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else startPillPage().catch((err) => console.error("pill: the page could not start", err));
