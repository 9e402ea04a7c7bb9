import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "../notes/debounce";
import { kindOf, readHistory, whenText, type HistoryItem } from "./model";
import "./history.css";

// The small picture of an entry, asked for once per id while the page lives.
function Thumbnail({ item, cache }: { item: HistoryItem; cache: Map<string, string | null> }) {
  const [url, setUrl] = useState<string | null | undefined>(cache.get(item.id));
  useEffect(() => {
    if (!item.hasPicture || cache.has(item.id)) return;
    let gone = false;
    invoke<string | null>("history_thumbnail", { id: item.id }).then(
      (reply) => {
        const u = typeof reply === "string" ? reply : null;
        cache.set(item.id, u);
        if (!gone) setUrl(u);
      },
      () => cache.set(item.id, null),
    );
    return () => {
      gone = true;
    };
  }, [item.id, item.hasPicture]);
  return url ? (
    <img class="history-thumb" src={url} alt="" />
  ) : (
    <span class="history-thumb history-thumb-none" aria-hidden="true">
      {item.highQuality && !item.notebook ? "3D" : ""}
    </span>
  );
}

export function HistoryPage() {
  const [items, setItems] = useState<HistoryItem[] | undefined>();
  const [error, setError] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [cache] = useState(() => new Map<string, string | null>());

  const refresh = () =>
    invoke("history_list").then(
      (reply) => setItems(readHistory(reply)),
      (err) => setError(failureText(err)),
    );

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    refresh();
    listen<unknown>("history-changed", () => !gone && refresh()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("history: cannot listen for changes", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const open = (item: HistoryItem) => {
    setError("");
    invoke("history_open", { id: item.id }).catch((err) => setError(failureText(err)));
  };
  const remove = (item: HistoryItem) => {
    setItems((list) => list?.filter((i) => i.id !== item.id));
    cache.delete(item.id);
    invoke("history_delete", { id: item.id }).catch((err) => setError(failureText(err)));
  };
  const clearAll = () => {
    setConfirming(false);
    setItems([]);
    cache.clear();
    invoke("history_clear").catch((err) => setError(failureText(err)));
  };

  const list = items ?? [];
  return (
    <section class="view history-page">
      <div class="history-head">
        <h1 class="view-title">History</h1>
        {list.length > 0 && !confirming && (
          <button type="button" class="history-clear" onClick={() => setConfirming(true)}>
            Clear all
          </button>
        )}
      </div>
      {confirming && (
        <div class="history-confirm" role="alertdialog" aria-label="Clear History">
          <span>
            Delete all {list.length === 1 ? "1 answer" : `${list.length} answers`} from History? This cannot be
            undone.
          </span>
          <button type="button" class="danger" onClick={clearAll}>
            Delete all
          </button>
          <button type="button" onClick={() => setConfirming(false)}>
            Cancel
          </button>
        </div>
      )}
      {error && (
        <p class="history-error" role="alert">
          {error}
        </p>
      )}
      {items && list.length === 0 ? (
        <div class="history-empty">
          <p class="view-empty">No answers yet.</p>
          <p class="history-empty-hint">Every question you ask about your screen is kept here, to open again.</p>
        </div>
      ) : (
        <ul class="history-list">
          {list.map((item) => (
            <li key={item.id} class="history-row">
              <button type="button" class="history-open" onClick={() => open(item)} title="Open this answer again">
                <Thumbnail item={item} cache={cache} />
                <span class="history-text">
                  <span class="history-question">{item.question || item.title || "Explain this"}</span>
                  <span class="history-meta">
                    <span class="history-kind">{kindOf(item)}</span>
                    <span class="history-when">{whenText(item.lastShown)}</span>
                  </span>
                </span>
              </button>
              <button
                type="button"
                class="history-delete"
                aria-label={`Delete “${item.question}” from History`}
                title="Delete"
                onClick={() => remove(item)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
