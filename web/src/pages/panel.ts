// panel.html: the page of the panel window. It draws nothing yet.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
