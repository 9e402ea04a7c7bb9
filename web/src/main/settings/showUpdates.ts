import { useLayoutEffect, useState } from "preact/hooks";
import { listen } from "../../bridge";

/**
 * Listens for "show-updates" (the tray's "Check for Updates…"): calls `onShow` so the
 * window goes to the Settings page, and gives a number that grows with every such
 * request, for the page to bring its Updates section into view each time.
 */
export function useShowUpdates(onShow: () => void): number {
  const [asked, setAsked] = useState(0);
  useLayoutEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen<unknown>("show-updates", () => {
      if (gone) return;
      setAsked((n) => n + 1);
      onShow();
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("main: cannot listen for show-updates", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return asked;
}
