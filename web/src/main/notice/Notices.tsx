import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import "./notices.css";

/** A line the native side puts at the top of the main window until it is closed. */
export interface Notice {
  id: string;
  title: string;
  body: string;
}

export function readNotice(value: unknown): Notice | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.id !== "string" || v.id === "" || typeof v.title !== "string") return null;
  return { id: v.id, title: v.title, body: typeof v.body === "string" ? v.body : "" };
}

/** Adds the notices that are not there yet, by id, in the order they came. */
export function mergeNotices(shown: Notice[], more: Notice[]): Notice[] {
  const out = [...shown];
  for (const n of more) if (!out.some((o) => o.id === n.id)) out.push(n);
  return out;
}

/**
 * What went wrong where the desktop could not say it, and what the window has to tell
 * (no tray to reach brisklet by), above every page. The lines are read when the page
 * loads as well as heard as they come: one may have gone out before the page listened.
 */
export function Notices() {
  const [shown, setShown] = useState<Notice[]>([]);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const take = (more: Notice[]) => {
      if (!gone && more.length > 0) setShown((s) => mergeNotices(s, more));
    };
    // Subscribe first, so that a line sent between the read and the subscription is kept.
    listen("app-notice", (value) => {
      const n = readNotice(value);
      if (n) take([n]);
    }).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    invoke("notices_list").then(
      (list) => take(Array.isArray(list) ? list.map(readNotice).filter((n): n is Notice => n !== null) : []),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  if (shown.length === 0) return null;
  const close = (id: string) => {
    setShown((s) => s.filter((n) => n.id !== id));
    invoke("notice_dismiss", { id }).catch(() => {});
  };
  return (
    <div class="app-notices">
      {shown.map((n) => (
        <div class="app-notice" role="status" key={n.id}>
          <div class="app-notice-text">
            <strong>{n.title}</strong>
            {n.body && <p>{n.body}</p>}
          </div>
          <button type="button" class="app-notice-close" aria-label="Close" title="Close" onClick={() => close(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
