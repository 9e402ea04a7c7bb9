import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { Debounced, failureText } from "../notes/debounce";
import {
  PLAIN,
  codeEdit,
  detectLanguage,
  displayTitle,
  highlight,
  languages,
  readSnippet,
  readSnippets,
  replaceSnippet,
  sortSnippets,
  suggestedFileName,
  type Snippet,
} from "./model";
import "highlight.js/styles/github-dark.css";
import "./snippets.css";

const SAVE_DELAY_MS = 600;

export function SnippetsPage() {
  const [snippets, setSnippets] = useState<Snippet[]>([]);
  const [selected, setSelected] = useState<string | undefined>();
  const [error, setError] = useState("");
  // The last deleted snippet as the native side gave it back, for Undo.
  const [removed, setRemoved] = useState<{ raw: unknown; title: string } | undefined>();
  const createdHere = useRef(new Set<string>());

  const refresh = () =>
    invoke("snippets_all").then(
      (reply) => {
        setSnippets(readSnippets(reply));
        setError("");
      },
      (err) => setError(failureText(err)),
    );

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    refresh();
    listen<unknown>("snippets-changed", () => !gone && refresh()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("snippets: cannot listen for changes", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const changed = (s: Snippet) => setSnippets((list) => replaceSnippet(list, s));
  const took = (reply: unknown, select = false, fresh = false) => {
    const s = readSnippet(reply);
    if (!s) return;
    if (fresh) createdHere.current.add(s.id);
    changed(s);
    if (select) setSelected(s.id);
    setError("");
  };
  const failed = (err: unknown) => setError(failureText(err));

  const create = () => invoke("snippet_create", { edit: {} }).then((r) => took(r, true, true), failed);

  const restore = () => {
    if (!removed) return;
    invoke("snippet_restore", { snippet: removed.raw }).then((r) => {
      setRemoved(undefined);
      took(r, true);
    }, failed);
  };

  const list = sortSnippets(snippets);
  const current = snippets.find((s) => s.id === selected);

  return (
    <section class="view snippets-page">
      <div class="snippets-list">
        <div class="snippets-list-head">
          <button type="button" onClick={create}>
            New snippet
          </button>
        </div>
        {error && (
          <p class="snippets-error" role="alert">
            {error}
          </p>
        )}
        {removed && (
          <p class="snippets-notice">
            Deleted “<bdi>{removed.title}</bdi>”.{" "}
            <button type="button" onClick={restore}>
              Undo
            </button>
          </p>
        )}
        {list.length === 0 && <p class="view-empty">No snippets yet.</p>}
        <ul>
          {list.map((s) => (
            <li key={s.id}>
              <button
                type="button"
                class="snippet-item"
                aria-current={s.id === selected ? "true" : undefined}
                onClick={() => setSelected(s.id)}
              >
                <span class="snippet-item-title" dir="auto">
                  {s.isPinned && <span aria-label="Pinned">★ </span>}
                  {displayTitle(s)}
                </span>
                <span class="snippet-item-lang">{s.language}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
      <div class="snippet-pane">
        {current ? (
          <SnippetDetail
            key={current.id}
            snippet={current}
            discardWhenBlank={createdHere.current.has(current.id)}
            onChanged={changed}
            onDuplicated={(r) => took(r, true)}
            onDeleted={(raw, s) => {
              setRemoved({ raw, title: displayTitle(s) });
              setSnippets((l) => l.filter((x) => x.id !== s.id));
              setSelected(undefined);
            }}
            onGone={(id) => {
              setSnippets((l) => l.filter((x) => x.id !== id));
              setSelected((sel) => (sel === id ? undefined : sel));
            }}
          />
        ) : (
          <p class="view-empty">Pick a snippet, or make a new one.</p>
        )}
      </div>
    </section>
  );
}

interface DetailProps {
  snippet: Snippet;
  discardWhenBlank: boolean;
  onChanged: (s: Snippet) => void;
  onDuplicated: (reply: unknown) => void;
  onDeleted: (raw: unknown, s: Snippet) => void;
  onGone: (id: string) => void;
}

function SnippetDetail({ snippet, discardWhenBlank, onChanged, onDuplicated, onDeleted, onGone }: DetailProps) {
  const [title, setTitle] = useState(snippet.title);
  const [code, setCode] = useState(snippet.code);
  const [editing, setEditing] = useState(snippet.code === "");
  const [error, setError] = useState("");
  const [status, setStatus] = useState("");
  const [fileName, setFileName] = useState<string | undefined>();
  const lastSave = useRef<Promise<unknown>>(Promise.resolve());
  const props = useRef({ onChanged, onGone, discardWhenBlank, manual: snippet.languageIsManual });
  props.current = { onChanged, onGone, discardWhenBlank, manual: snippet.languageIsManual };

  // The language is detected when the typing is saved, not on every key.
  const saver = useRef<Debounced<{ title: string; code: string }> | null>(null);
  if (!saver.current) {
    saver.current = new Debounced(({ title, code }) => {
      const edit = { title, ...codeEdit(code, props.current.manual) };
      lastSave.current = invoke("snippet_edit", { id: snippet.id, edit }).then(
        (reply) => {
          const s = readSnippet(reply);
          if (s) props.current.onChanged(s);
          setError("");
        },
        (err) => setError(failureText(err)),
      );
    }, SAVE_DELAY_MS);
  }

  useEffect(() => {
    const flush = () => saver.current!.flush();
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      flush();
      if (props.current.discardWhenBlank) {
        const id = snippet.id;
        lastSave.current
          .finally(() => invoke<unknown>("snippet_discard_if_empty", { id }))
          .then((gone) => gone === true && props.current.onGone(id))
          .catch(() => {});
      }
    };
  }, []);

  const failed = (err: unknown) => setError(failureText(err));

  // Commands that act on the stored snippet wait for the typing to be saved first.
  const call = (cmd: string, args: object, ok: (reply: unknown) => void) => {
    saver.current!.flush();
    lastSave.current.then(() => invoke(cmd, { id: snippet.id, ...args })).then((r) => {
      setError("");
      ok(r);
    }, failed);
  };

  const edit = (fields: Record<string, unknown>) => call("snippet_edit", { edit: fields }, (r) => {
    const s = readSnippet(r);
    if (s) onChanged(s);
  });

  const pickLanguage = (value: string) => {
    if (value === "") edit({ language: detectLanguage(code), languageIsManual: false });
    else edit({ language: value, languageIsManual: true });
  };

  const copy = () =>
    call("snippet_copy", {}, (r) => {
      const s = readSnippet(r);
      if (s) onChanged(s);
      setStatus("Copied.");
    });

  const saveFile = (e: Event) => {
    e.preventDefault();
    if (fileName === undefined) return;
    call("snippet_save_file", { name: fileName }, (path) => {
      setFileName(undefined);
      setStatus(typeof path === "string" ? `Saved to ${path}` : "Saved.");
    });
  };

  const shown = highlight(code, snippet.language);

  return (
    <div class="snippet-detail">
      <input
        class="snippet-title"
        placeholder="Title"
        aria-label="Title"
        dir="auto"
        value={title}
        onInput={(e) => {
          const t = e.currentTarget.value;
          setTitle(t);
          saver.current!.push({ title: t, code });
        }}
      />
      <div class="snippet-toolbar">
        <select
          aria-label="Language"
          value={snippet.languageIsManual ? snippet.language : ""}
          onChange={(e) => pickLanguage(e.currentTarget.value)}
        >
          <option value="">Detect language</option>
          <option value={PLAIN}>Plain text</option>
          {languages().map((l) => (
            <option value={l}>{l}</option>
          ))}
        </select>
        <button type="button" onClick={() => setEditing(!editing)}>
          {editing ? "Done" : "Edit"}
        </button>
        <button type="button" onClick={copy}>
          Copy
        </button>
        <button type="button" aria-pressed={snippet.isPinned} onClick={() => edit({ pinned: !snippet.isPinned })}>
          {snippet.isPinned ? "Unpin" : "Pin"}
        </button>
        <button type="button" onClick={() => call("snippet_duplicate", {}, onDuplicated)}>
          Duplicate
        </button>
        <button type="button" onClick={() => setFileName(suggestedFileName({ title, language: snippet.language }))}>
          Save to file…
        </button>
        <button
          type="button"
          class="danger"
          onClick={() => {
            // Nothing typed may be saved after the delete.
            saver.current!.cancel();
            invoke("snippet_delete", { id: snippet.id }).then((raw) => onDeleted(raw, snippet), failed);
          }}
        >
          Delete
        </button>
      </div>
      {fileName !== undefined && (
        <form class="snippet-save" onSubmit={saveFile}>
          <label>
            File name in Downloads{" "}
            <input autoFocus value={fileName} onInput={(e) => setFileName(e.currentTarget.value)} />
          </label>
          <button type="submit">Save</button>
          <button type="button" onClick={() => setFileName(undefined)}>
            Cancel
          </button>
        </form>
      )}
      {error && (
        <p class="snippets-error" role="alert">
          {error}
        </p>
      )}
      {status && !error && <p class="snippets-notice">{status}</p>}
      <p class="snippet-meta">
        {shown.language === PLAIN ? "Plain text" : shown.language}
        {snippet.copyCount > 0 && ` · copied ${snippet.copyCount} ${snippet.copyCount === 1 ? "time" : "times"}`}
      </p>
      {editing ? (
        <textarea
          class="snippet-code-edit"
          aria-label="Code"
          dir="auto"
          spellcheck={false}
          value={code}
          onInput={(e) => {
            const c = e.currentTarget.value;
            setCode(c);
            saver.current!.push({ title, code: c });
          }}
        />
      ) : (
        <pre class="snippet-code" dir="auto">
          {/* The one place a page sets HTML: the highlighter's output, in which
              every character of the code is escaped (see `highlight`). */}
          <code class="hljs" dangerouslySetInnerHTML={{ __html: shown.html }} />
        </pre>
      )}
    </div>
  );
}
