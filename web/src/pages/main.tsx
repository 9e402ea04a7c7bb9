import { render } from "preact";
import { useEffect } from "preact/hooks";
import { listen } from "../bridge";
import "./main.css";

function Main() {
  // Subscribing is also the page's first call to the native side, which is how
  // the native side learns that the main window's page has loaded.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen<string>("show-page", () => {
      // The main window has no pages of its own yet to switch to.
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("main: cannot listen for show-page", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return <h1 class="name">brisklet</h1>;
}

render(<Main />, document.getElementById("app")!);
