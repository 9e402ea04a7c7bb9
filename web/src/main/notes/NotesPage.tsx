import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { closeInsideFirst } from "../connect";
import { failureText } from "./debounce";
import { NoteEditor } from "./NoteEditor";
import { NoteRows, NoteRowsList } from "./NotesList";
import { displayTitle, folderOf, inView, isBlank, readNote, type Folder, type Note, type View } from "./model";
import "./notes.css";

const sameView = (a: View, b: View) =>
  a.kind === b.kind && (a.kind !== "folder" || (b.kind === "folder" && a.id === b.id));

/** A note to open, asked for from outside the page (the card's "open the saved note"). */
export interface OpenNote {
  id: string;
  tick: number;
}

export function NotesPage(props: { open?: OpenNote; [other: string]: unknown }) {
  const open = props.open;
  const [folders, setFolders] = useState<Folder[]>([]);
  const [view, setView] = useState<View>({ kind: "all" });
  const [selected, setSelected] = useState<string | undefined>();
  // The open note in full (the list's rows hold only what a row shows of a note).
  const [current, setCurrent] = useState<Note | undefined>();
  const [remote, setRemote] = useState<{ id: string | null; tick: number }>({ id: null, tick: 0 });
  const [listError, setListError] = useState("");
  // A note just put into the Trash, for Undo.
  const [trashed, setTrashed] = useState<Note | undefined>();
  const [confirmEmpty, setConfirmEmpty] = useState(false);
  const [message, setMessage] = useState<{ text: string; tick: number }>({ text: "", tick: 0 });
  // The note whose title should take the keyboard, bumped for each time it should.
  const [focus, setFocus] = useState<{ id?: string; tick: number }>({ tick: 0 });
  const creating = useRef(false);
  const createdHere = useRef(new Set<string>());

  // The rows of the view shown, read a page at a time off the main thread. A list read
  // again drops the answers to earlier reads, which may miss a note made since.
  const [, rowsChanged] = useState(0);
  const rows = useMemo(
    () =>
      new NoteRows(view, {
        changed: () => {
          rowsChanged((t) => t + 1);
          setListError("");
        },
        folders: setFolders,
        failed: setListError,
      }),
    [view.kind, view.kind === "folder" ? view.id : ""],
  );
  useEffect(() => () => rows.stop(), [rows]);
  const scroller = useRef<HTMLDivElement>(null);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const refresh = () => rowsRef.current.refresh();
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  // Reads the open note; a note no longer there closes. Its body only as far as a row
  // has it: the editor reads the whole note from its content (megabytes for a large
  // note, which would otherwise come twice).
  const readCurrent = (id: string) =>
    invoke("note_get", { id, brief: true }).then(
      (reply) => {
        if (selectedRef.current === undefined || selectedRef.current.toLowerCase() !== id.toLowerCase()) return;
        const note = readNote(reply);
        setCurrent(note);
        if (!note) setSelected(undefined);
      },
      (err) => setListError(failureText(err)),
    );
  const pick = (id: string | undefined) => {
    setSelected(id);
    selectedRef.current = id;
    if (id === undefined) setCurrent(undefined);
    else if (!current || current.id.toLowerCase() !== id.toLowerCase()) readCurrent(id);
  };

  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    const subscribe = (event: string, handler: (payload: unknown) => void) =>
      listen<unknown>(event, (payload) => !gone && handler(payload)).then(
        (unlisten) => (gone ? unlisten() : stops.push(unlisten)),
        (err) => console.error(`notes: cannot listen for ${event}`, err),
      );
    const changedElsewhere = (payload: unknown) => {
      refresh();
      if (selectedRef.current) readCurrent(selectedRef.current);
      setRemote((r) => ({ id: typeof payload === "string" ? payload : null, tick: r.tick + 1 }));
    };
    subscribe("notes-changed", changedElsewhere);
    // A note's formatted text has come (or will not come): the open note reads itself again.
    subscribe("note-html", (payload) => typeof payload === "string" && changedElsewhere(payload));
    // A link whose opening went on in the background and then failed.
    subscribe("notes-error", (payload) => {
      if (typeof payload === "string" && payload !== "") setMessage((m) => ({ text: payload, tick: m.tick + 1 }));
    });
    return () => {
      gone = true;
      for (const stop of stops.splice(0)) stop();
    };
  }, []);

  // A note opens at its top, whatever was scrolled before.
  const pane = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const box = pane.current;
    if (!box) return;
    // In a narrow window the list goes away when a note opens; the keyboard
    // then goes to "‹ Notes" rather than staying on a button no longer shown
    // (the web view would scroll the note to follow it).
    const active = document.activeElement as HTMLElement | null;
    if (active && active !== document.body && !box.contains(active) && active.getClientRects().length === 0) {
      box.querySelector<HTMLElement>(".notes-back")?.focus({ preventScroll: true });
    }
    box.scrollTop = 0;
  }, [selected]);

  // Opens the asked-for note, in the view of all notes.
  const opened = useRef(0);
  useEffect(() => {
    if (!open || opened.current === open.tick) return;
    opened.current = open.tick;
    const tick = open.tick;
    invoke("note_get", { id: open.id, brief: true }).then(
      (reply) => {
        const wanted = readNote(reply);
        if (!wanted || opened.current !== tick) return;
        setView({ kind: "all" });
        setSelected(wanted.id);
        selectedRef.current = wanted.id;
        setCurrent(wanted);
      },
      (err) => setListError(failureText(err)),
    );
  }, [open?.tick]);

  // Until the first page of rows has come, the view's size is not known.
  const loading = rows.total === undefined;
  const count = rows.total ?? 0;

  // Close (Ctrl+W) closes the open note first; the window only when none is open.
  const noteOpen = useRef(current !== undefined);
  noteOpen.current = current !== undefined;
  useEffect(
    () =>
      closeInsideFirst(() => {
        if (!noteOpen.current) return false;
        pick(undefined);
        return true;
      }),
    [],
  );

  // A note changed here: the editor and its row show it at once; the list is read again
  // for its place (a save moves it to the top).
  const changed = (note: Note) => {
    if (selectedRef.current !== undefined && selectedRef.current.toLowerCase() === note.id.toLowerCase()) setCurrent(note);
    rowsRef.current.patch(note);
    rowsChanged((t) => t + 1);
    refresh();
  };

  const create = () => {
    // A key held or pressed again on the button must not pile up empty
    // notes: while one is being made, or the open one is a new note still
    // empty, the keyboard goes to that note's title instead.
    if (creating.current) return;
    if (current && createdHere.current.has(current.id) && isBlank(current)) {
      setFocus((f) => ({ id: current.id, tick: f.tick + 1 }));
      return;
    }
    creating.current = true;
    const folder = folderOf(view);
    invoke("note_create", folder ? { folder } : {})
      .then(
        (reply) => {
          const note = readNote(reply);
          if (!note) return;
          createdHere.current.add(note.id);
          setSelected(note.id);
          selectedRef.current = note.id;
          changed(note);
          setFocus((f) => ({ id: note.id, tick: f.tick + 1 }));
          setListError("");
        },
        (err) => setListError(failureText(err)),
      )
      .finally(() => (creating.current = false));
  };

  const emptyTrash = () => {
    setConfirmEmpty(false);
    invoke("notes_empty_trash").then(
      () => {
        pick(undefined);
        setListError("");
        refresh();
      },
      (err) => setListError(failureText(err)),
    );
  };

  const untrash = (note: Note) =>
    invoke("note_change", { id: note.id, change: { trashed: false } }).then(
      (reply) => {
        const back = readNote(reply);
        setTrashed(undefined);
        if (back) {
          if (inView(back, view)) {
            setSelected(back.id);
            selectedRef.current = back.id;
          }
          changed(back);
        }
        setListError("");
      },
      (err) => setListError(failureText(err)),
    );

  const goTo = (next: View) => {
    setView(next);
    pick(undefined);
    if (scroller.current) scroller.current.scrollTop = 0;
    setConfirmEmpty(false);
  };

  return (
    <section class={`view notes-page${current ? " has-note" : ""}`}>
      <Folders
        folders={folders}
        view={view}
        onGo={goTo}
        onFoldersChanged={refresh}
      />
      <div class="notes-list" ref={scroller}>
        <div class="notes-list-head">
          {view.kind === "trash" ? (
            confirmEmpty ? (
              <>
                <button type="button" class="danger" onClick={emptyTrash}>
                  Delete {count === 1 ? "1 note" : `${count} notes`} for good?
                </button>
                <button type="button" onClick={() => setConfirmEmpty(false)}>
                  Keep them
                </button>
              </>
            ) : (
              <button type="button" class="danger" disabled={count === 0} onClick={() => setConfirmEmpty(true)}>
                Empty Trash
              </button>
            )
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
        {trashed && (
          <p class="note-notice" role="status">
            Moved “<bdi>{displayTitle(trashed)}</bdi>” to the Trash.{" "}
            <button type="button" onClick={() => untrash(trashed)}>
              Undo
            </button>
          </p>
        )}
        {loading ? (
          !listError && (
            <p class="notes-loading" role="status">
              Loading notes…
            </p>
          )
        ) : (
          count === 0 && <p class="view-empty">{view.kind === "trash" ? "The Trash is empty." : "No notes here."}</p>
        )}
        <NoteRowsList rows={rows} selected={selected} onPick={pick} scroller={scroller} />
      </div>
      <div class="notes-editor-pane" ref={pane}>
        {current && (
          // Shown only when the window is too narrow for the list beside the note.
          <button type="button" class="notes-back" onClick={() => pick(undefined)}>
            ‹ Notes
          </button>
        )}
        {current ? (
          <NoteEditor
            key={current.id}
            note={current}
            folders={folders}
            remoteTick={remote.id === null || remote.id.toLowerCase() === current.id.toLowerCase() ? remote.tick : 0}
            discardWhenBlank={createdHere.current.has(current.id)}
            focusTitle={focus.id === current.id ? focus.tick : 0}
            message={message}
            onLoaded={() => {
              // Filling the editor can move the pane's scroll (the web view
              // keeps it beside whatever it last laid out); a note opens at its top.
              // Not while the user works in the note (a read after a sync).
              if (pane.current && !document.activeElement?.closest(".note-editor")) pane.current.scrollTop = 0;
            }}
            onChanged={changed}
            onTrashed={(n) => {
              setTrashed(n);
              if (selectedRef.current === n.id) pick(undefined);
              refresh();
            }}
            onGone={(id) => {
              if (selectedRef.current === id) pick(undefined);
              refresh();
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
    <button
      type="button"
      class="folder-item"
      dir="auto"
      aria-current={sameView(v, view) ? "true" : undefined}
      onClick={() => onGo(v)}
    >
      {label}
    </button>
  );

  // The name box takes the keyboard each time it opens, for a new folder and a rename alike.
  const nameBox = useRef<HTMLInputElement>(null);
  const opened = editing ? (editing.id ?? "new") : undefined;
  useEffect(() => {
    if (opened !== undefined) {
      nameBox.current?.focus();
      nameBox.current?.select();
    }
  }, [opened]);

  const cancel = () => {
    setEditing(undefined);
    setError("");
  };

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
          <form
            onSubmit={submit}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                cancel();
              }
            }}
          >
            <input
              ref={nameBox}
              aria-label="Folder name"
              placeholder="Folder name"
              dir="auto"
              value={editing.name}
              onInput={(e) => setEditing({ ...editing, name: e.currentTarget.value })}
            />
            <button type="submit">{editing.id ? "Rename" : "Create"}</button>
            <button type="button" onClick={cancel}>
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
