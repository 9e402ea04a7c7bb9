import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { progress, readSyncStatus, statusLine, type SyncStatus as Status } from "./syncStatus";
import "./sync.css";

/** The sync line of the account page: state, progress while a pass runs, "Sync now". */
export function SyncStatus() {
  const [status, setStatus] = useState<Status | null>(null);
  const [now, setNow] = useState(Date.now());

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    const take = (value: unknown) => {
      const next = readSyncStatus(value);
      if (!gone && next) setStatus(next);
    };
    listen("sync-changed", take).then((s) => (gone ? s() : stops.push(s)), () => {});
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
  return (
    <div class="sync-status">
      <p class={status.error && !status.running ? "sync-line sync-error" : "sync-line"}>
        {statusLine(status, now)}
      </p>
      {share !== null && <progress class="sync-progress" max={1} value={share} />}
      {status.on && !status.running && (
        <button type="button" class="sync-button" onClick={() => invoke("sync_now").catch(() => {})}>
          Sync now
        </button>
      )}
    </div>
  );
}
