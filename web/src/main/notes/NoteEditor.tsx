import { Editor } from "@tiptap/core";
import StarterKit from "@tiptap/starter-kit";
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { Debounced, failureText } from "./debounce";
import { COLORS, readNote, saveArgs, type Folder, type Note, plainTextDoc } from "./model";

const SAVE_DELAY_MS = 600;

export interface NoteEditorProps {
  note: Note;
  folders: Folder[];
  /** Bumped whenever the native side says this note changed elsewhere. */
  remoteTick: number;
  /** The note was made on this page: a note left blank is thrown away when it is left. */
  discardWhenBlank: boolean;
  onChanged: (note: Note) => void;
  onTrashed: (id: string) => void;
  onGone: (id: string) => void;
}

type Body = "loading" | "ready" | "pending";

export function NoteEditor({ note, folders, remoteTick, discardWhenBlank, onChanged, onTrashed, onGone }: NoteEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);
  const title = useRef(note.title);
  const body = useRef<Body>("loading");
  const lastSave = useRef<Promise<unknown>>(Promise.resolve());
  const [bodyState, setBodyState] = useState<Body>("loading");
  const [error, setError] = useState("");
  const [titleText, setTitleText] = useState(note.title);
  const inTrash = note.deletedAt !== undefined;

  // Kept in a ref so the callbacks given to the editor and the saver, made
  // once, always reach the current props.
  const props = useRef({ onChanged, onGone, discardWhenBlank });
  props.current = { onChanged, onGone, discardWhenBlank };

  const saver = useRef<Debounced<Record<string, string>> | null>(null);
  if (!saver.current) {
    saver.current = new Debounced((args) => {
      lastSave.current = invoke("note_save", args).then(
        (reply) => {
          const saved = readNote(reply);
          if (saved) props.current.onChanged(saved);
          setError("");
        },
        (err) => setError(failureText(err)),
      );
    }, SAVE_DELAY_MS);
  }

  const queueSave = () => {
    const ed = editor.current;
    const loaded = body.current === "ready" && ed && !ed.isDestroyed;
    saver.current!.push(
      saveArgs(note.id, title.current, loaded ? { html: ed.getHTML(), text: ed.getText({ blockSeparator: "\n" }) } : undefined),
    );
  };

  const setBody = (state: Body) => {
    body.current = state;
    setBodyState(state);
    editor.current?.setEditable(state === "ready" && !inTrash, false);
  };

  const loadBody = () => {
    const id = note.id;
    invoke<unknown>("note_content", { id }).then(
      async (html) => {
        const ed = editor.current;
        if (!ed || ed.isDestroyed) return;
        if (typeof html === "string") {
          // The editor parses the HTML into its own schema, which drops
          // scripts, handlers and anything else it does not know.
          if (html !== ed.getHTML()) ed.commands.setContent(html, { emitUpdate: false });
          setBody("ready");
          return;
        }
        const pending = note.hasRichText ? await invoke<unknown>("note_html_pending", { id }).catch(() => false) : false;
        if (ed.isDestroyed) return;
        ed.commands.setContent(plainTextDoc(note.body), { emitUpdate: false });
        setBody(pending === true ? "pending" : "ready");
      },
      (err) => setError(failureText(err)),
    );
  };

  useEffect(() => {
    const ed = new Editor({
      element: host.current!,
      extensions: [StarterKit.configure({ link: { openOnClick: false } })],
      editable: false,
      onUpdate: () => queueSave(),
    });
    editor.current = ed;
    loadBody();

    const flush = () => saver.current!.flush();
    window.addEventListener("pagehide", flush);
    return () => {
      window.removeEventListener("pagehide", flush);
      saver.current!.flush();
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

  // Someone else changed this note (sync, another window): read the body
  // again unless there is typing of ours still to be saved.
  useEffect(() => {
    if (remoteTick > 0 && !saver.current!.pending) loadBody();
  }, [remoteTick]);

  useEffect(() => editor.current?.setEditable(body.current === "ready" && !inTrash, false), [inTrash]);

  const change = (changeArgs: Record<string, unknown>, after?: (n: Note) => void) => {
    saver.current!.flush();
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
    invoke("note_delete", { id: note.id }).then(
      () => onGone(note.id),
      (err) => setError(failureText(err)),
    );
  };

  const format = (run: (ed: Editor) => void) => {
    const ed = editor.current;
    if (ed && ed.isEditable) run(ed);
  };

  return (
    <div class="note-editor">
      <div class="note-toolbar">
        {inTrash ? (
          <>
            <button type="button" onClick={() => change({ trashed: false })}>
              Restore
            </button>
            <button type="button" class="danger" onClick={deleteForever}>
              Delete forever
            </button>
          </>
        ) : (
          <>
            <button type="button" aria-pressed={note.isPinned} onClick={() => change({ pinned: !note.isPinned })}>
              {note.isPinned ? "Unpin" : "Pin"}
            </button>
            <select aria-label="Colour" value={note.color} onChange={(e) => change({ color: e.currentTarget.value })}>
              {COLORS.map((c) => (
                <option value={c}>{c[0].toUpperCase() + c.slice(1)}</option>
              ))}
            </select>
            <select
              aria-label="Folder"
              value={note.folderID ?? ""}
              onChange={(e) => change({ folder: e.currentTarget.value === "" ? null : e.currentTarget.value })}
            >
              <option value="">No folder</option>
              {folders.map((f) => (
                <option value={f.id}>{f.name}</option>
              ))}
            </select>
            <button type="button" onClick={() => change({ archived: note.archivedAt === undefined })}>
              {note.archivedAt === undefined ? "Archive" : "Unarchive"}
            </button>
            <span class="note-toolbar-gap" />
            <button type="button" title="Bold" onClick={() => format((ed) => ed.chain().focus().toggleBold().run())}>
              <b>B</b>
            </button>
            <button type="button" title="Italic" onClick={() => format((ed) => ed.chain().focus().toggleItalic().run())}>
              <i>I</i>
            </button>
            <button type="button" title="Heading" onClick={() => format((ed) => ed.chain().focus().toggleHeading({ level: 2 }).run())}>
              H
            </button>
            <button type="button" title="List" onClick={() => format((ed) => ed.chain().focus().toggleBulletList().run())}>
              •
            </button>
            <button type="button" title="Code block" onClick={() => format((ed) => ed.chain().focus().toggleCodeBlock().run())}>
              {"</>"}
            </button>
            <button type="button" class="danger" onClick={() => change({ trashed: true }, (n) => onTrashed(n.id))}>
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
      {bodyState === "pending" && <p class="note-notice">This note's formatting is still on its way; it can be edited once it arrives.</p>}
      <input
        class="note-title"
        placeholder="Title"
        value={titleText}
        readOnly={inTrash}
        onInput={(e) => {
          title.current = e.currentTarget.value;
          setTitleText(title.current);
          queueSave();
        }}
      />
      <div class="note-body" ref={host} data-state={bodyState} />
    </div>
  );
}
