import { useEffect } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { useCalls, useLoad } from "../settings/controls";
import { readShares, viewsText } from "./shares";
import "./shares.css";

/** The account page's list of the user's public links, each to copy, open or stop. */
export function SharesList() {
  const shares = useLoad(() => invoke("shares_list").then(readShares));
  const calls = useCalls();

  // A link made on the card shows up here at once.
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen("shares-changed", () => shares.reload()).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  if (shares.loaded.state === "loading") return null;
  if (shares.loaded.state === "failed")
    return (
      <div class="shares">
        <h2 class="shares-heading">Shared links</h2>
        <p class="shares-note">Could not read your shared links.</p>
      </div>
    );
  const list = shares.loaded.value;
  return (
    <div class="shares">
      <h2 class="shares-heading">Shared links</h2>
      {list.length === 0 ? (
        <p class="shares-note">Answers you share from the card appear here.</p>
      ) : (
        <ul class="shares-list">
          {list.map((s) => (
            <li key={s.code} class="shares-item">
              <div class="shares-text">
                <div class="shares-title">{s.title || "Untitled"}</div>
                <div class="shares-meta">{viewsText(s.views)}</div>
              </div>
              <div class="shares-actions">
                <button type="button" class="shares-button" onClick={() => calls.run(s.code, () => invoke("share_copy", { url: s.url }))}>
                  Copy
                </button>
                <button type="button" class="shares-button" onClick={() => calls.run(s.code, () => invoke("share_open", { url: s.url }))}>
                  Open
                </button>
                <button
                  type="button"
                  class="shares-button danger"
                  disabled={calls.busy[`stop-${s.code}`]}
                  onClick={() => calls.run(`stop-${s.code}`, () => invoke("share_stop", { code: s.code }), shares.reload, s.code)}
                >
                  Stop sharing
                </button>
              </div>
              {calls.errors[s.code] && (
                <p class="shares-error" role="alert">
                  {calls.errors[s.code]}
                </p>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
