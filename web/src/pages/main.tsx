import { render } from "preact";
import { hasNativeBridge, listen } from "../bridge";
import { Main } from "../main/Main";
import "./main.css";

render(<Main />, document.getElementById("app")!);

// Before the program restarts (an update, a permission), whatever is being typed is saved
// the way it is when the page goes away.
if (hasNativeBridge())
  listen("before-restart", () => window.dispatchEvent(new Event("pagehide"))).catch(() => {});
