import { Editor } from "@tiptap/core";
import type { Node as PmNode } from "@tiptap/pm/model";
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { Debounced, failureText } from "./debounce";
import { NoteExplanation } from "./NoteExplanation";
import { COLORS, readNote, saveArgs, type Folder, type Note, plainTextDoc } from "./model";
import { docHtml, docText, noteContent, noteDirection, noteExtensions, noteHtml, noteText } from "./noteSchema";
import { readContent } from "./readInParts";
import { saveNote, WHOLE_SAVE_CHARS } from "./saveInParts";
import {
  cancelSlices,
  finishSlices,
  holdsUnread,
  nextTurn,
  openInSlices,
  readAllOf,
  readRest,
  slicing,
  stopReadingRest,
  warmPasteSoon,
} from "./slicing";

const SAVE_DELAY_MS = 600;

// Saves of notes left while parts of them were still being read for it, by note id: the
// same note opened again reads itself once its save has landed.
const savingLeft = new Map<string, Promise<unknown>>();

export const PENDING_NOTICE = "This note's formatting is still on its way; it can be edited once it arrives.";

export interface NoteEditorProps {
  note: Note;
  folders: Folder[];
  /** Bumped whenever the native side says this note changed elsewhere. */
  remoteTick: number;
  /** The note was made on this page: a note left blank is thrown away when it is left. */
  discardWhenBlank: boolean;
  /** Each new value above 0 gives the title the keyboard (a note just made). */
  focusTitle?: number;
  /** A message about this note from elsewhere, such as a link that failed to open later. */
  message?: { text: string; tick: number };
  /** The note's text is in the editor (each time it is read). */
  onLoaded?: () => void;
  onChanged: (note: Note) => void;
  onTrashed: (note: Note) => void;
  onGone: (id: string) => void;
}

// "loading": not read yet; "ready": the note's own text, editable; "pending":
// its formatted text is still to come from the server, so what shows is only
// the plain text and nothing may be changed or saved.
type Body = "loading" | "ready" | "pending";

export function NoteEditor({
  note,
  folders,
  remoteTick,
  discardWhenBlank,
  focusTitle,
  message,
  onLoaded,
  onChanged,
  onTrashed,
  onGone,
}: NoteEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const titleBox = useRef<HTMLTextAreaElement>(null);
  const editor = useRef<Editor | null>(null);
  const title = useRef(note.title);
  const body = useRef<Body>("loading");
  const lastSave = useRef<Promise<unknown>>(Promise.resolve());
  const pageGoing = useRef(false);  // the page is going away: a save goes whole now
  const askedNow = useRef(false);
  const [bodyState, setBodyState] = useState<Body>("loading");
  const [error, setError] = useState("");
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [titleText, setTitleText] = useState(note.title);
  const inTrash = note.deletedAt !== undefined;
  const trashRef = useRef(inTrash);
  trashRef.current = inTrash;

  // Kept in a ref so the callbacks given to the editor and the saver, made
  // once, always reach the current props.
  const props = useRef({ note, onChanged, onGone, onLoaded, discardWhenBlank });
  props.current = { note, onChanged, onGone, onLoaded, discardWhenBlank };

  // What is waiting is how to read the note, not what it said: the note's
  // HTML and text are read once the typing pauses, not at every keystroke
  // (in a note of megabytes each reading takes a while).
  const pictureMessage = useRef("");
  const tellAboutPicture = (text: string) => {
    pictureMessage.current = text;
    setError(text);
  };
  const saver = useRef<Debounced<() => Record<string, string> | undefined> | null>(null);
  if (!saver.current) {
    saver.current = new Debounced((read) => {
      const args = read();
      if (!args) return;
      // The reply leaves out the body, which is what was sent (or, for a title alone,
      // what the page had): a large note's would be megabytes back across the bridge.
      // A large note goes in parts over several turns, or all now when the page goes away.
      lastSave.current = saveNote(args, { atOnce: pageGoing.current }).then(
        (reply) => {
          const saved = readNote(reply);
          if (saved) {
            const had = props.current.note;
            props.current.onChanged(
              args.text !== undefined ? { ...saved, body: args.text } : { ...saved, body: had.body, ...(had.cut ? { cut: true } : {}) },
            );
          }
          // A save that worked answers a save that failed, not a sentence about
          // a picture that was left out (the save after it would hide it at once).
          setError((shown) => (shown === pictureMessage.current ? shown : ""));
        },
        (err) => setError(failureText(err)),
      );
    }, SAVE_DELAY_MS);
  }

  // A save made while a large note is still going into the editor waits for
  // the rest, unless the note is being left (or changed from the toolbar):
  // then the rest goes in at once. Either way the whole note is saved.
  const whole = useRef(false);
  const flushWhole = () => {
    whole.current = true;
    try {
      saver.current!.flush();
    } finally {
      whole.current = false;
    }
  };
  // The markup being put in slices, so that reading the same note again does not start over.
  const slicedHtml = useRef<string | undefined>(undefined);
  // A large note's formatted text written out for a save, with the document it came from.
  const keptHtml = useRef<{ doc: PmNode; html: string } | undefined>(undefined);

  const queueSave = () => {
    // Only a note whose own text is in the editor is saved: anything else
    // would overwrite the formatted text everywhere with what shows here.
    if (body.current !== "ready" || trashRef.current) return;
    const ed = editor.current;
    if (!ed || ed.isDestroyed) return;
    const read = (): Record<string, string> | undefined => {
      if (body.current !== "ready" || trashRef.current || ed.isDestroyed) return undefined;
      // A large note's parts not read yet are read for the save in slices first.
      const going = whole.current ? undefined : readRest(ed);
      if (going) {
        saver.current!.push(read);
        // On a turn of its own: the last part read and the save would hold the page together.
        going.whenDone(() => nextTurn(() => saver.current!.flush()));
        return undefined;
      }
      finishSlices(ed);
      const doc = ed.state.doc;
      const kept = keptHtml.current;
      keptHtml.current = undefined;
      let html: string;
      if (kept && kept.doc === doc) {
        html = kept.html;
      } else {
        html = noteHtml(ed);
        // A large note's plain text is written out on the turn after its formatted text:
        // the two together hold the page twice as long. Typing in between starts over.
        if (!whole.current && html.length > WHOLE_SAVE_CHARS) {
          keptHtml.current = { doc, html };
          saver.current!.push(read);
          nextTurn(() => saver.current!.flush());
          return undefined;
        }
      }
      if (slicedHtml.current !== undefined) slicedHtml.current = html;
      return saveArgs(note.id, title.current, { html, text: noteText(ed) });
    };
    saver.current!.push(read);
  };

  const saveAfterLeaving = (ed: Editor): boolean => {
    if (body.current !== "ready" || trashRef.current || ed.isDestroyed) return false;
    // A note still going in gets the rest of its markup now (cut, not read).
    if (!stopReadingRest(ed) && slicing(ed)) finishSlices(ed);
    if (!holdsUnread(ed)) return false;
    saver.current!.cancel();
    const doc = ed.state.doc;
    const id = note.id;
    const titleNow = title.current;
    lastSave.current = readAllOf(doc)
      .then(() => {
        const args = saveArgs(id, titleNow, { html: docHtml(doc), text: docText(doc) });
        return saveNote(args).then((reply) => {
          const saved = readNote(reply);
          if (saved) props.current.onChanged({ ...saved, body: args.text });
        });
      })
      .catch((err) => console.error("notes: the note left could not be saved", err));
    const key = id.toLowerCase();
    const landed = lastSave.current;
    savingLeft.set(key, landed);
    void landed.finally(() => savingLeft.get(key) === landed && savingLeft.delete(key));
    return true;
  };

  // Only a change of it reaches the editor: the editor draws its whole
  // document again for one.
  const setEditable = (want: boolean) => {
    const ed = editor.current;
    if (ed && !ed.isDestroyed && ed.isEditable !== want) ed.setEditable(want, false);
  };

  const setBody = (state: Body) => {
    body.current = state;
    setBodyState(state);
    setEditable(state === "ready" && !trashRef.current);
  };

  const loadBody = () => {
    const id = note.id;
    // Whether the formatted text is still to come is asked for every note: a
    // note that waits for it is stored without any, so nothing else tells.
    const pending = invoke<unknown>("note_html_pending", { id }).then(
      (p) => p === true,
      () => false,
    );
    // A note without formatted text shows its body, read in full here when the page has
    // only its start.
    const plain = (html: unknown): Promise<string> => {
      const had = props.current.note;
      if (typeof html === "string" || !had.cut) return Promise.resolve(had.body);
      return invoke<unknown>("note_get", { id }).then((full) => readNote(full)?.body ?? had.body);
    };
    const content = (savingLeft.get(id.toLowerCase()) ?? Promise.resolve()).then(() => readContent(id));
    Promise.all([content.then((html) => plain(html).then((body) => [html, body] as const)), pending]).then(
      ([[html, body], isPending]) => {
        const ed = editor.current;
        if (!ed || ed.isDestroyed) return;
        // Made editable (or not) while it is still empty, so that it draws the
        // note only once.
        if (ed.state.doc.content.size <= 2) setEditable(!isPending && !trashRef.current);
        if (typeof html === "string") {
          // The editor parses the HTML into its own schema, which drops
          // scripts, handlers and anything else it does not know.
          // Parts of a large note not read yet are not read to tell: it is what was
          // opened or last saved.
          const same = slicing(ed) || holdsUnread(ed) ? slicedHtml.current === html : html === noteHtml(ed);
          if (!same) {
            cancelSlices(ed);
            slicedHtml.current = html;
            // A large note shows its first screen at once and the rest follows.
            // What reads its pieces keeps the editor's schema: they can be read for a
            // save after the editor is gone.
            const reader = { schema: ed.schema, options: ed.options };
            if (!openInSlices(ed, html, (piece) => noteContent(reader, piece)))
              ed.chain().setMeta("addToHistory", false).setContent(noteContent(ed, html), { emitUpdate: false }).run();
          }
        } else {
          cancelSlices(ed);
          ed.chain().setMeta("addToHistory", false).setContent(plainTextDoc(body), { emitUpdate: false }).run();
        }
        setBody(isPending ? "pending" : "ready");
        // The editor's first paste costs more than later ones: paid once the note is in.
        if (!isPending) warmPasteSoon(ed);
        props.current.onLoaded?.();
        if (isPending && !askedNow.current) {
          askedNow.current = true;
          // Ask for it at once rather than at the next pass; "note-html" also
          // tells the page, but a true answer is enough to read it again.
          invoke<unknown>("note_html_now", { id }).then(
            (got) => got === true && editor.current && !editor.current.isDestroyed && loadBody(),
            () => {},
          );
        }
      },
      (err) => setError(failureText(err)),
    );
  };

  // A link opens through the native side, which decides what it may open:
  // with a click while the note cannot be edited, with Ctrl+click while it
  // can (a plain click then places the caret). The web view itself never
  // follows a link in a note.
  const onLinkClick = (e: MouseEvent) => {
    const target = e.target as Element | null;
    const link = target?.closest?.("a[href]");
    if (!link || !host.current?.contains(link)) return;
    e.preventDefault();
    if (e.type !== "click" || e.button !== 0) return;
    const ed = editor.current;
    const editing = ed !== null && !ed.isDestroyed && ed.isEditable;
    if (editing && !e.ctrlKey && !e.metaKey) return;
    e.stopPropagation();
    invoke("note_open_link", { url: link.getAttribute("href") ?? "" }).then(
      () => setError(""),
      (err) => setError(failureText(err)),
    );
  };

  useEffect(() => {
    const ed = new Editor({
      element: host.current!,
      extensions: noteExtensions({ onMessage: tellAboutPicture }),
      editable: false,
      editorProps: { attributes: (state) => ({ dir: noteDirection(state.doc), "aria-label": "Note" }) },
      onUpdate: () => queueSave(),
    });
    editor.current = ed;
    loadBody();

    const root = host.current!;
    root.addEventListener("click", onLinkClick, true);
    root.addEventListener("auxclick", onLinkClick, true);
    const flush = () => {
      pageGoing.current = true;
      try {
        flushWhole();
      } finally {
        pageGoing.current = false;
      }
    };
    window.addEventListener("pagehide", flush);
    return () => {
      root.removeEventListener("click", onLinkClick, true);
      root.removeEventListener("auxclick", onLinkClick, true);
      window.removeEventListener("pagehide", flush);
      // Left with typing to save while parts of a large note are not read yet: they are
      // read a few a turn after the editor is gone, and the note saved then, rather than
      // all at once now. Otherwise the last typing is saved at once.
      if (!(saver.current!.pending && saveAfterLeaving(ed))) flushWhole();
      cancelSlices(ed);
      ed.destroy();
      if (props.current.discardWhenBlank) {
        const id = note.id;
        // After the last save has landed, so the check sees what was typed.
        lastSave.current
          .finally(() => invoke<unknown>("note_discard_if_empty", { id }))
          .then((gone) => gone === true && props.current.onGone(id))
          .catch(() => {});
      }
    };
  }, []);

  useEffect(() => {
    if (focusTitle) titleBox.current?.focus();
  }, [focusTitle]);

  // The title's box grows with its lines, also when the pane gets narrower.
  useEffect(() => {
    const box = titleBox.current;
    if (!box) return;
    const fit = () => {
      box.style.height = "auto";
      if (box.scrollHeight > 0) box.style.height = `${box.scrollHeight}px`;
    };
    fit();
    window.addEventListener("resize", fit);
    return () => window.removeEventListener("resize", fit);
  }, [titleText]);

  // Someone else changed this note (sync, another window): read the body
  // again unless there is typing of ours still to be saved.
  useEffect(() => {
    if (remoteTick > 0 && !saver.current!.pending) loadBody();
  }, [remoteTick]);

  useEffect(() => {
    if (message && message.text) setError(message.text);
  }, [message?.tick]);

  useEffect(() => setEditable(body.current === "ready" && !inTrash), [inTrash]);

  const change = (changeArgs: Record<string, unknown>, after?: (n: Note) => void) => {
    flushWhole();
    invoke("note_change", { id: note.id, change: changeArgs }).then(
      (reply) => {
        const changed = readNote(reply);
        if (changed) {
          onChanged(changed);
          after?.(changed);
        }
        setError("");
      },
      (err) => setError(failureText(err)),
    );
  };

  const deleteForever = () => {
    setConfirmDelete(false);
    invoke("note_delete", { id: note.id }).then(
      () => onGone(note.id),
      (err) => setError(failureText(err)),
    );
  };

  const format = (run: (ed: Editor) => void) => {
    const ed = editor.current;
    if (ed && ed.isEditable) run(ed);
  };

  // Nothing about a note may change while its formatted text is still to
  // come: any change gives it a new version, and the text on its way would
  // then no longer be taken.
  const locked = bodyState !== "ready";

  return (
    <div class="note-editor">
      <div class="note-toolbar">
        {inTrash ? (
          <>
            <button type="button" onClick={() => change({ trashed: false })}>
              Restore
            </button>
            {confirmDelete ? (
              <>
                <button type="button" class="danger" onClick={deleteForever}>
                  Delete this note for good?
                </button>
                <button type="button" onClick={() => setConfirmDelete(false)}>
                  Keep it
                </button>
              </>
            ) : (
              <button type="button" class="danger" onClick={() => setConfirmDelete(true)}>
                Delete forever
              </button>
            )}
          </>
        ) : (
          <>
            <button
              type="button"
              disabled={locked}
              aria-pressed={note.isPinned}
              onClick={() => change({ pinned: !note.isPinned })}
            >
              {note.isPinned ? "Unpin" : "Pin"}
            </button>
            <select
              aria-label="Colour"
              disabled={locked}
              value={note.color}
              onChange={(e) => change({ color: e.currentTarget.value })}
            >
              {COLORS.map((c) => (
                <option value={c}>{c[0].toUpperCase() + c.slice(1)}</option>
              ))}
            </select>
            <select
              aria-label="Folder"
              disabled={locked}
              value={note.folderID ?? ""}
              onChange={(e) => change({ folder: e.currentTarget.value === "" ? null : e.currentTarget.value })}
            >
              <option value="">No folder</option>
              {folders.map((f) => (
                <option value={f.id}>{f.name}</option>
              ))}
            </select>
            <button type="button" disabled={locked} onClick={() => change({ archived: note.archivedAt === undefined })}>
              {note.archivedAt === undefined ? "Archive" : "Unarchive"}
            </button>
            <span class="note-toolbar-gap" />
            <span class="note-format" role="group" aria-label="Format">
              <button type="button" title="Bold" disabled={locked} onClick={() => format((ed) => ed.chain().focus().toggleBold().run())}>
                <b>B</b>
              </button>
              <button type="button" title="Italic" disabled={locked} onClick={() => format((ed) => ed.chain().focus().toggleItalic().run())}>
                <i>I</i>
              </button>
              <button
                type="button"
                title="Heading"
                disabled={locked}
                onClick={() => format((ed) => ed.chain().focus().toggleHeading({ level: 2 }).run())}
              >
                H
              </button>
              <button type="button" title="List" disabled={locked} onClick={() => format((ed) => ed.chain().focus().toggleBulletList().run())}>
                •
              </button>
              <button type="button" title="Checklist" disabled={locked} onClick={() => format((ed) => ed.chain().focus().toggleChecklist().run())}>
                ☑
              </button>
              <button type="button" title="Code block" disabled={locked} onClick={() => format((ed) => ed.chain().focus().toggleCodeBlock().run())}>
                {"</>"}
              </button>
            </span>
            <button type="button" class="danger" disabled={locked} onClick={() => change({ trashed: true }, (n) => onTrashed(n))}>
              Move to Trash
            </button>
          </>
        )}
      </div>
      {error && (
        <p class="notes-error" role="alert">
          {error}
        </p>
      )}
      {bodyState === "pending" && (
        <p class="note-notice" role="status">
          {PENDING_NOTICE}
        </p>
      )}
      {/* One line of text that wraps rather than running out of sight; a line
          break pasted into it becomes a space. */}
      <textarea
        ref={titleBox}
        class="note-title"
        rows={1}
        placeholder="Title"
        aria-label="Title"
        dir="auto"
        value={titleText}
        readOnly={inTrash || locked}
        onInput={(e) => {
          const field = e.currentTarget;
          if (/[\r\n]/.test(field.value)) field.value = field.value.replace(/\r?\n|\r/g, " ");
          title.current = field.value;
          setTitleText(title.current);
          queueSave();
        }}
        onKeyDown={(e) => {
          // Return goes on to the text, as it would in a paper note.
          if (e.key === "Enter" && !e.isComposing) {
            e.preventDefault();
            const ed = editor.current;
            if (ed && !ed.isDestroyed && ed.isEditable) ed.commands.focus("start");
          }
        }}
      />
      <NoteExplanation noteId={note.id} onError={setError} />
      <div class="note-body" ref={host} data-state={bodyState} />
    </div>
  );
}
