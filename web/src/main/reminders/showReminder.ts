import { useLayoutEffect, useState } from "preact/hooks";
import { listen } from "../../bridge";

export interface ShownReminder {
  id: string;
  /** Bumped for every "show-reminder", so the same reminder asked for again is shown again. */
  tick: number;
}

/**
 * Listens for "show-reminder" (the "Open" of a reminder's notification, or a
 * click on it): calls `onShow` so the window goes to the Reminders page, and
 * gives the reminder that page is to bring into view.
 */
export function useShowReminder(onShow: () => void): ShownReminder | undefined {
  const [shown, setShown] = useState<ShownReminder | undefined>();
  // A layout effect, like the rest of the window's wiring, so the listener is
  // there as early as the page can have it.
  useLayoutEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen<unknown>("show-reminder", (id) => {
      if (gone || typeof id !== "string" || id === "") return;
      setShown((s) => ({ id, tick: (s?.tick ?? 0) + 1 }));
      onShow();
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("main: cannot listen for show-reminder", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return shown;
}
