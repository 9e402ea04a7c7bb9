// The self-test's ways into the main page: "selftest-page" names a page to show and
// "selftest-fold" folds the sidebar away (true) or brings it back (false), so that the
// pictures it takes show the page it means. Nothing else sends these events.
import { useEffect, useState } from "preact/hooks";
import { listen } from "../bridge";
import { pageFromEvent, type PageId } from "./pages";

export interface SelftestNative {
  listen: typeof listen;
}

/** The fold a "selftest-fold" payload asks for; anything but a boolean asks for nothing. */
export function foldFromEvent(payload: unknown): boolean | undefined {
  return typeof payload === "boolean" ? payload : undefined;
}

/** Subscribes to both events and returns the function that unsubscribes. */
export function connectSelftest(
  onPage: (page: PageId) => void,
  onFold: (folded: boolean) => void,
  native: SelftestNative = { listen },
): () => void {
  let gone = false;
  const stops: (() => void)[] = [];
  const subscribe = (event: string, handler: (payload: unknown) => void) => {
    native.listen<unknown>(event, (payload) => !gone && handler(payload)).then(
      (unlisten) => (gone ? unlisten() : stops.push(unlisten)),
      (err) => console.error(`main: cannot listen for ${event}`, err),
    );
  };
  subscribe("selftest-page", (payload) => {
    const page = pageFromEvent(payload);
    if (page) onPage(page);
  });
  subscribe("selftest-fold", (payload) => {
    const folded = foldFromEvent(payload);
    if (folded !== undefined) onFold(folded);
  });
  return () => {
    gone = true;
    for (const stop of stops.splice(0)) stop();
  };
}

/** Whether the self-test has folded the sidebar; `onPage` shows a page it names. */
export function useSelftest(onPage: (page: PageId) => void): boolean {
  const [folded, setFolded] = useState(false);
  useEffect(() => connectSelftest(onPage, setFolded), []);
  return folded;
}
