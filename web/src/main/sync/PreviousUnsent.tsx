import { useEffect, useState } from "preact/hooks";
import { listen } from "../../bridge";
import { failureText } from "../settings/replies";
import { answerPreviousUnsent, previousUnsentNow, readPreviousUnsent, type PreviousUnsent } from "./syncStatus";
import "./sync.css";

/**
 * The question about the previous account's unsent items, above every page of
 * the main window. Until it is answered those items stay out of every sync, so
 * the window asks for it when it loads as well as listening for it: the event
 * may have gone out before this page was there to hear it.
 */
export function PreviousUnsentQuestion() {
  const [asked, setAsked] = useState<PreviousUnsent | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const take = (question: PreviousUnsent | null) => {
      if (gone || !question) return;
      setAsked(question);
      setError(null);
    };
    // Subscribe first, so that a question sent between the read and the subscription is kept.
    listen("sync-previous-unsent", (value) => take(readPreviousUnsent(value))).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    previousUnsentNow().then(take, () => {});
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  if (!asked) return null;
  const answer = (send: boolean) => {
    setBusy(true);
    setError(null);
    answerPreviousUnsent(send).then(
      () => {
        setBusy(false);
        setAsked(null);
      },
      (err) => {
        setBusy(false);
        setError(failureText(err));
      },
    );
  };
  return (
    <div class="sync-question" role="alertdialog" aria-label="Items from your previous account">
      <p>
        {asked.what || `${asked.unsent} items`} from the account you used before never reached the server. Send{" "}
        {asked.unsent === 1 ? "it" : "them"} to this account?
      </p>
      <div class="sync-question-choices">
        <button type="button" class="sync-button" disabled={busy} onClick={() => answer(true)}>
          Send to this account
        </button>
        <button type="button" class="sync-button" disabled={busy} onClick={() => answer(false)}>
          {asked.unsent === 1 ? "Keep it on this computer only" : "Keep them on this computer only"}
        </button>
      </div>
      {error && (
        <p class="sync-question-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
