// task.html: the page of the task window.
import { hasNativeBridge, MISSING_BRIDGE } from "../bridge";
import { startTaskPage } from "../task/page";

// Outside the app nothing on this page can work; say so where a developer looks.
if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else startTaskPage().catch((err) => console.error("task: the page could not start", err));
