import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "./debounce";
import { NoteEditor } from "./NoteEditor";
import {
  displayTitle,
  folderOf,
  notesInView,
  preview,
  readNote,
  readNotesAll,
  replaceNote,
  type Folder,
  type Note,
  type View,
} from "./model";
import "./notes.css";

const sameView = (a: View, b: View) =>
  a.kind === b.kind && (a.kind !== "folder" || (b.kind === "folder" && a.id === b.id));

export function NotesPage() {
  const [notes, setNotes] = useState<Note[]>([]);
  const [folders, setFolders] = useState<Folder[]>([]);
  const [view, setView] = useState<View>({ kind: "all" });
  const [selected, setSelected] = useState<string | undefined>();
  const [remote, setRemote] = useState<{ id: string | null; tick: number }>({ id: null, tick: 0 });
  const [listError, setListError] = useState("");
  const createdHere = useRef(new Set<string>());

  const refresh = () =>
    invoke("notes_all").then(
      (reply) => {
        const all = readNotesAll(reply);
        setNotes(all.notes);
        setFolders(all.folders);
        setListError("");
      },
      (err) => setListError(failureText(err)),
    );

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    refresh();
    listen<unknown>("notes-changed", (payload) => {
      if (gone) return;
      refresh();
      setRemote((r) => ({ id: typeof payload === "string" ? payload : null, tick: r.tick + 1 }));
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("notes: cannot listen for changes", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  const shown = notesInView(notes, view);
  const current = notes.find((n) => n.id === selected);

  const changed = (note: Note) => setNotes((list) => replaceNote(list, note));

  const create = () => {
    const folder = folderOf(view);
    invoke("note_create", folder ? { folder } : {}).then(
      (reply) => {
        const note = readNote(reply);
        if (!note) return;
        createdHere.current.add(note.id);
        changed(note);
        setSelected(note.id);
        setListError("");
      },
      (err) => setListError(failureText(err)),
    );
  };

  const emptyTrash = () =>
    invoke("notes_empty_trash").then(
      () => {
        setSelected(undefined);
        refresh();
      },
      (err) => setListError(failureText(err)),
    );

  const goTo = (next: View) => {
    setView(next);
    setSelected(undefined);
  };

  return (
    <section class="view notes-page">
      <Folders
        folders={folders}
        view={view}
        onGo={goTo}
        onFoldersChanged={refresh}
      />
      <div class="notes-list">
        <div class="notes-list-head">
          {view.kind === "trash" ? (
            <button type="button" class="danger" disabled={shown.length === 0} onClick={emptyTrash}>
              Empty Trash
            </button>
          ) : (
            <button type="button" onClick={create} disabled={view.kind === "archive"}>
              New note
            </button>
          )}
        </div>
        {listError && (
          <p class="notes-error" role="alert">
            {listError}
          </p>
        )}
        {shown.length === 0 && <p class="view-empty">{view.kind === "trash" ? "The Trash is empty." : "No notes here."}</p>}
        <ul>
          {shown.map((n) => (
            <li key={n.id}>
              <button
                type="button"
                class={`note-item color-${n.color}`}
                aria-current={n.id === selected ? "true" : undefined}
                onClick={() => setSelected(n.id)}
              >
                <span class="note-item-title">
                  {n.isPinned && <span class="note-pin" aria-label="Pinned">★ </span>}
                  {displayTitle(n)}
                </span>
                <span class="note-item-preview">{preview(n)}</span>
              </button>
            </li>
          ))}
        </ul>
      </div>
      <div class="notes-editor-pane">
        {current ? (
          <NoteEditor
            key={current.id}
            note={current}
            folders={folders}
            remoteTick={remote.id === null || remote.id.toLowerCase() === current.id.toLowerCase() ? remote.tick : 0}
            discardWhenBlank={createdHere.current.has(current.id)}
            onChanged={changed}
            onTrashed={(id) => id === selected && setSelected(undefined)}
            onGone={(id) => {
              setNotes((list) => list.filter((n) => n.id !== id));
              setSelected((s) => (s === id ? undefined : s));
            }}
          />
        ) : (
          <p class="view-empty">Pick a note, or make a new one.</p>
        )}
      </div>
    </section>
  );
}

function Folders({
  folders,
  view,
  onGo,
  onFoldersChanged,
}: {
  folders: Folder[];
  view: View;
  onGo: (v: View) => void;
  onFoldersChanged: () => void;
}) {
  const [editing, setEditing] = useState<{ id?: string; name: string } | undefined>();
  const [confirmDelete, setConfirmDelete] = useState<string | undefined>();
  const [error, setError] = useState("");

  const done = () => {
    setEditing(undefined);
    setError("");
    onFoldersChanged();
  };
  const failed = (err: unknown) => setError(failureText(err));

  const submit = (e: Event) => {
    e.preventDefault();
    if (!editing) return;
    if (editing.id) invoke("folder_rename", { id: editing.id, name: editing.name }).then(done, failed);
    else invoke("folder_create", { name: editing.name }).then(done, failed);
  };

  const remove = (id: string) => {
    setConfirmDelete(undefined);
    invoke("folder_delete", { id }).then(() => {
      if (view.kind === "folder" && view.id === id) onGo({ kind: "all" });
      done();
    }, failed);
  };

  const item = (v: View, label: string) => (
    <button type="button" class="folder-item" aria-current={sameView(v, view) ? "true" : undefined} onClick={() => onGo(v)}>
      {label}
    </button>
  );

  const selectedFolder = view.kind === "folder" ? folders.find((f) => f.id === view.id) : undefined;

  return (
    <nav class="notes-folders" aria-label="Folders">
      {item({ kind: "all" }, "All notes")}
      {folders.map((f) => (
        <div key={f.id}>{item({ kind: "folder", id: f.id }, f.name)}</div>
      ))}
      {item({ kind: "archive" }, "Archive")}
      {item({ kind: "trash" }, "Trash")}
      <div class="folder-actions">
        {editing ? (
          <form onSubmit={submit}>
            <input
              autoFocus
              aria-label="Folder name"
              value={editing.name}
              onInput={(e) => setEditing({ ...editing, name: e.currentTarget.value })}
              onKeyDown={(e) => e.key === "Escape" && setEditing(undefined)}
            />
            <button type="submit">{editing.id ? "Rename" : "Create"}</button>
            <button type="button" onClick={() => setEditing(undefined)}>
              Cancel
            </button>
          </form>
        ) : (
          <>
            <button type="button" onClick={() => setEditing({ name: "" })}>
              New folder
            </button>
            {selectedFolder && (
              <>
                <button type="button" onClick={() => setEditing({ id: selectedFolder.id, name: selectedFolder.name })}>
                  Rename
                </button>
                {confirmDelete === selectedFolder.id ? (
                  <button type="button" class="danger" onClick={() => remove(selectedFolder.id)}>
                    Delete “{selectedFolder.name}”? Its notes stay.
                  </button>
                ) : (
                  <button type="button" class="danger" onClick={() => setConfirmDelete(selectedFolder.id)}>
                    Delete folder
                  </button>
                )}
              </>
            )}
          </>
        )}
        {error && (
          <p class="notes-error" role="alert">
            {error}
          </p>
        )}
      </div>
    </nav>
  );
}
