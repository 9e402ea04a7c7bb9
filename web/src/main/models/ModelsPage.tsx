import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { whenText } from "../history/model";
import { failureText } from "../notes/debounce";
import { titleOf } from "../pages";
import { pictureEventId, questionProblem, readDiagrams, stepsText, type DiagramItem, type DiagramList } from "./model";
import "./models.css";

// A diagram's picture changes when it is made again (a new "updated") or when the stage sends
// a new one ("diagram-picture", counted in `version`); either asks for it afresh.
const pictureKey = (item: DiagramItem, version: number) => `${item.id}:${item.updated}:${version}`;

function Picture({ item, version, cache }: { item: DiagramItem; version: number; cache: Map<string, string | null> }) {
  const key = pictureKey(item, version);
  const [url, setUrl] = useState<string | null | undefined>(cache.get(key));
  useEffect(() => {
    setUrl(cache.get(key));
    if (!item.hasPicture || cache.has(key)) return;
    let gone = false;
    invoke<string | null>("diagrams_picture", { id: item.id }).then(
      (reply) => {
        // Only a JPEG data URL is ever shown: the reply goes into an attribute of the page.
        const u = typeof reply === "string" && reply.startsWith("data:image/jpeg;base64,") ? reply : null;
        cache.set(key, u);
        if (!gone) setUrl(u);
      },
      () => cache.set(key, null),
    );
    return () => {
      gone = true;
    };
  }, [key, item.hasPicture]);
  return url ? (
    <img class="models-picture" src={url} alt="" />
  ) : (
    <span class="models-picture models-picture-none" aria-hidden="true">
      3D
    </span>
  );
}

export function ModelsPage() {
  const [list, setList] = useState<DiagramList | undefined>();
  const [loadError, setLoadError] = useState("");
  const [error, setError] = useState("");
  const [question, setQuestion] = useState("");
  // Read at the moment of sending, so that a press right after typing sends what is typed.
  const field = useRef<HTMLInputElement>(null);
  const [making, setMaking] = useState(false);
  const [building, setBuilding] = useState(false);
  const [versions, setVersions] = useState<Record<string, number>>({});
  const [cache] = useState(() => new Map<string, string | null>());
  // Replies can cross: only the answer to the latest request is shown.
  const asked = useRef(0);
  // Whether an Undo is on show, for the moment the page goes away.
  const undoShown = useRef(false);

  const refresh = () => {
    const n = ++asked.current;
    return invoke("diagrams_list").then(
      (reply) => {
        if (n !== asked.current) return;
        setLoadError("");
        setList(readDiagrams(reply));
      },
      (err) => n === asked.current && setLoadError(failureText(err)),
    );
  };

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    const subscribe = (event: string, handler: (payload: unknown) => void) =>
      listen<unknown>(event, (payload) => !gone && handler(payload)).then(
        (unlisten) => (gone ? unlisten() : stops.push(unlisten)),
        (err) => console.error(`models: cannot listen for ${event}`, err),
      );
    refresh();
    subscribe("diagrams-changed", () => {
      setBuilding(false);
      refresh();
    });
    subscribe("diagram-picture", (payload) => {
      const id = pictureEventId(payload);
      if (!id) return;
      setVersions((v) => ({ ...v, [id]: (v[id] ?? 0) + 1 }));
      // The list says whether there is a picture; it may not know of this one yet.
      refresh();
    });
    return () => {
      gone = true;
      for (const stop of stops.splice(0)) stop();
      // Nobody can press Undo once the page is gone: the delete is final now.
      if (undoShown.current) invoke("diagrams_commit").catch((err) => console.error("models: commit failed", err));
    };
  }, []);

  const make = (e: Event) => {
    e.preventDefault();
    const typed = field.current?.value ?? question;
    const problem = questionProblem(typed);
    setError(problem);
    if (problem || making) return;
    setMaking(true);
    invoke("diagrams_make", { question: typed.trim() }).then(
      () => {
        setMaking(false);
        setQuestion("");
        setBuilding(true);
      },
      (err) => {
        setMaking(false);
        setError(failureText(err));
      },
    );
  };
  const open = (item: DiagramItem) => {
    setError("");
    invoke("diagrams_open", { id: item.id }).catch((err) => setError(failureText(err)));
  };
  const makeAgain = (item: DiagramItem) => {
    setError("");
    invoke("diagrams_make_again", { id: item.id }).then(
      () => setBuilding(true),
      (err) => setError(failureText(err)),
    );
  };
  const remove = (item: DiagramItem) => {
    setError("");
    setList((l) => l && { items: l.items.filter((i) => i.id !== item.id), deleted: item.title });
    invoke("diagrams_delete", { id: item.id }).then(refresh, (err) => {
      setError(failureText(err));
      refresh();
    });
  };
  const undo = () => {
    setList((l) => l && { ...l, deleted: null });
    invoke("diagrams_undo").then(refresh, (err) => {
      setError(failureText(err));
      refresh();
    });
  };

  undoShown.current = Boolean(list?.deleted);
  const items = list?.items ?? [];
  return (
    <section class="view models-page">
      <h1 class="view-title">{titleOf("models")}</h1>
      <form class="models-make" onSubmit={make}>
        <input
          ref={field}
          class="models-question"
          type="text"
          value={question}
          placeholder="What should brisklet build in 3D? A jet engine, the heart, a gearbox…"
          aria-label="What to build in 3D"
          onInput={(e) => setQuestion((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="submit" class="models-button primary" disabled={making}>
          Build in 3D
        </button>
      </form>
      {building && !error && (
        <p class="models-note" role="status">
          It opens on the 3D stage. A new model is kept here once it is built.
        </p>
      )}
      {error && (
        <p class="models-error" role="alert">
          {error}
        </p>
      )}
      {list?.deleted && (
        <div class="models-undo" role="status">
          <span class="models-undo-text">
            <span class="models-undo-title">{list.deleted}</span> deleted.
          </span>
          <button type="button" class="models-button" onClick={undo}>
            Undo
          </button>
        </div>
      )}
      {loadError && !list ? (
        <div class="models-failed">
          <p class="models-error" role="alert">
            {loadError}
          </p>
          <button type="button" class="models-button" onClick={refresh}>
            Try again
          </button>
        </div>
      ) : list && items.length === 0 ? (
        <div class="models-empty">
          <p class="view-empty">No 3D models yet.</p>
          <p class="models-hint">
            Type above what you want to see in 3D. Every 3D model brisklet builds for you is kept here, to turn and
            look at again.
          </p>
        </div>
      ) : (
        <ul class="models-grid">
          {items.map((item) => (
            <li key={item.id} class="models-tile">
              <button type="button" class="models-open" onClick={() => open(item)} title="Open on the 3D stage">
                <Picture item={item} version={versions[item.id] ?? 0} cache={cache} />
                <span class="models-title" title={item.title}>
                  {item.title}
                </span>
                {item.subtitle && <span class="models-subtitle">{item.subtitle}</span>}
                <span class="models-meta">
                  <span class="models-kind">{item.fromScreen ? "From your screen" : stepsText(item.steps)}</span>
                  <span class="models-when">{whenText(item.updated)}</span>
                </span>
              </button>
              <div class="models-actions">
                {!item.fromScreen && (
                  <button type="button" class="models-action" onClick={() => makeAgain(item)} title="Build it afresh">
                    Make again
                  </button>
                )}
                <button
                  type="button"
                  class="models-action models-delete"
                  aria-label={`Delete “${item.title}”`}
                  onClick={() => remove(item)}
                >
                  Delete
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
