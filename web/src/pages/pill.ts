// pill.html: the page of the "pill" and "pill-zone" windows (told apart by #zone). It draws nothing yet.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
