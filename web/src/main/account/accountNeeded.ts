import { useLayoutEffect } from "preact/hooks";
import { listen } from "../../bridge";

/**
 * Listens for "account-needed": an ask found nobody signed in and the native
 * side brought this window forward for signing in. `onNeeded` takes the window
 * to the Account page.
 */
export function useAccountNeeded(onNeeded: () => void): void {
  // A layout effect, like the rest of the window's wiring, so the listener is
  // there as early as the page can have it.
  useLayoutEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen<unknown>("account-needed", () => {
      if (!gone) onNeeded();
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("main: cannot listen for account-needed", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
}
