import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import {
  answerPreviousUnsent,
  progress,
  readPreviousUnsent,
  readSyncStatus,
  statusLine,
  type PreviousUnsent,
  type SyncStatus as Status,
} from "./syncStatus";

/** The sync line of the account page: state, progress while a pass runs, "Sync now". */
export function SyncStatus() {
  const [status, setStatus] = useState<Status | null>(null);
  const [asked, setAsked] = useState<PreviousUnsent | null>(null);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    const take = (value: unknown) => {
      const next = readSyncStatus(value);
      if (!gone && next) setStatus(next);
    };
    listen("sync-changed", take).then((s) => (gone ? s() : stops.push(s)), () => {});
    listen("sync-previous-unsent", (value) => !gone && setAsked(readPreviousUnsent(value))).then(
      (s) => (gone ? s() : stops.push(s)),
      () => {},
    );
    invoke("sync_status").then(take, () => {});
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => {
      gone = true;
      clearInterval(timer);
      stops.forEach((s) => s());
    };
  }, []);

  if (!status) return null;
  const share = progress(status);
  const answer = (send: boolean) => {
    setAsked(null);
    answerPreviousUnsent(send).catch(() => {});
  };
  return (
    <div class="sync-status">
      <p class={status.error && !status.running ? "sync-line sync-error" : "sync-line"}>
        {statusLine(status, now)}
      </p>
      {share !== null && <progress class="sync-progress" max={1} value={share} />}
      {status.on && !status.running && (
        <button type="button" onClick={() => invoke("sync_now").catch(() => {})}>
          Sync now
        </button>
      )}
      {asked && (
        <div class="sync-question" role="alertdialog">
          <p>
            {asked.what || `${asked.unsent} items`} from the account you used before never reached the server.
            Send them to this account?
          </p>
          <button type="button" onClick={() => answer(true)}>
            Send to this account
          </button>
          <button type="button" onClick={() => answer(false)}>
            Keep them aside
          </button>
        </div>
      )}
    </div>
  );
}
