import { invoke, listen } from "../bridge";
import type { MainAction } from "./state";

export interface Native {
  invoke: typeof invoke;
  listen: typeof listen;
}

/** Closes what a view has open inside the page; false when it has nothing open. */
export type InnerClose = () => boolean;

const innerClosers: InnerClose[] = [];

/**
 * While a view is shown it can take the page's Close (Ctrl+W) for something
 * open inside it, such as the notes view's open note; the window closes only
 * when no view has anything to close. Returns the function that takes the
 * view's closer away again.
 */
export function closeInsideFirst(close: InnerClose): () => void {
  innerClosers.push(close);
  return () => {
    const i = innerClosers.lastIndexOf(close);
    if (i >= 0) innerClosers.splice(i, 1);
  };
}

/**
 * Wires the main page to the native side and returns the function that
 * unwires it. Subscribing to "show-page" comes first: it is the page's first
 * call to the native side, which is how that side learns the page has loaded.
 */
export function connect(dispatch: (action: MainAction) => void, native: Native = { invoke, listen }): () => void {
  let gone = false;
  const stops: (() => void)[] = [];

  const subscribe = <T>(event: string, handler: (payload: T) => void) => {
    native.listen<T>(event, handler).then(
      // A subscription that lands after the page went away is dropped at once.
      (unlisten) => (gone ? unlisten() : stops.push(unlisten)),
      (err) => console.error(`main: cannot listen for ${event}`, err),
    );
  };

  subscribe<unknown>("show-page", (payload) => {
    if (!gone) dispatch({ type: "show-page", payload });
  });

  // The Close item of the app's menu reaches this page while it has the
  // keyboard focus; the page answers by closing what the shown view has open
  // (the newest view first), and with nothing open there by closing its
  // window, which the native side turns into hiding it.
  subscribe<unknown>("menu-close", () => {
    if (gone) return;
    for (let i = innerClosers.length - 1; i >= 0; i--) if (innerClosers[i]()) return;
    native.invoke("plugin:window|close").catch((err) => console.error("main: cannot close the window", err));
  });

  // When the native side does not answer, the page shows no shortcut at all.
  native.invoke("shortcuts_list").then(
    (reply) => {
      if (!gone) dispatch({ type: "shortcuts", reply });
    },
    (err) => console.warn("main: no shortcuts to show", err),
  );

  return () => {
    gone = true;
    for (const stop of stops.splice(0)) stop();
  };
}
