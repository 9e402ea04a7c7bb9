import { useEffect, useMemo, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { failureText } from "../notes/debounce";
import { aboutOf, pictureOf, readLibrary, search, type LibraryItem } from "./model";
import "./library.css";

// A model's picture; a neutral tile with its initial when the picture is not there.
function Picture({ item }: { item: LibraryItem }) {
  const [failed, setFailed] = useState(false);
  if (failed)
    return (
      <span class="library-picture library-picture-none" aria-hidden="true">
        {item.name.charAt(0).toUpperCase()}
      </span>
    );
  return <img class="library-picture" src={pictureOf(item.id)} alt="" loading="lazy" onError={() => setFailed(true)} />;
}

export function LibraryPage() {
  const [items, setItems] = useState<LibraryItem[] | undefined>();
  const [query, setQuery] = useState("");
  const [error, setError] = useState("");
  const [opening, setOpening] = useState("");

  useEffect(() => {
    invoke("library_list").then(
      (reply) => setItems(readLibrary(reply)),
      (err) => setError(failureText(err)),
    );
  }, []);

  const shown = useMemo(() => search(items ?? [], query), [items, query]);

  const open = (item: LibraryItem) => {
    setError("");
    setOpening(item.id);
    invoke("library_open", { id: item.id })
      .catch((err) => setError(failureText(err)))
      .finally(() => setOpening(""));
  };

  return (
    <section class="view library-page">
      <h1 class="view-title">Library</h1>
      <p class="library-hint">Ready-made 3D models. Open one to turn it, step through its parts and ask about it.</p>
      <input
        class="library-search"
        type="search"
        placeholder="Search models and parts"
        aria-label="Search the library"
        value={query}
        onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
      />
      {error && (
        <p class="library-error" role="alert">
          {error}
        </p>
      )}
      {items && items.length === 0 && !error ? (
        <p class="view-empty">The library is empty.</p>
      ) : items && shown.length === 0 ? (
        <p class="view-empty">No model matches “{query.trim()}”.</p>
      ) : (
        <ul class="library-grid">
          {shown.map((item) => (
            <li key={item.id} class="library-tile">
              <button
                type="button"
                class="library-open"
                title={item.parts.length ? `Open: ${item.parts.join(", ")}` : "Open"}
                aria-busy={opening === item.id}
                onClick={() => open(item)}
              >
                <Picture item={item} />
                <span class="library-name">{item.name}</span>
                <span class="library-about">{aboutOf(item)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
