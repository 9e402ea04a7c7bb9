import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "./debounce";

export interface ExplanationInfo {
  id: string;
  picture: string | null;
}

/** The reply of "note_explanation": null, or the explanation's id and picture. */
export function readExplanation(reply: unknown): ExplanationInfo | undefined {
  if (!reply || typeof reply !== "object") return undefined;
  const r = reply as Record<string, unknown>;
  if (typeof r.id !== "string" || !r.id) return undefined;
  const picture = typeof r.picture === "string" && r.picture.startsWith("data:image/") ? r.picture : null;
  return { id: r.id, picture };
}

export const explanationLink = (id: string) => `brisklet://explanation/${id}`;

// The saved answer a note was made from: its picture and a button that plays
// it on the card again. Notes without one show nothing.
export function NoteExplanation({ noteId, onError }: { noteId: string; onError: (text: string) => void }) {
  const [info, setInfo] = useState<ExplanationInfo | undefined>();

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const ask = () =>
      invoke("note_explanation", { id: noteId }).then(
        (reply) => !gone && setInfo(readExplanation(reply)),
        () => !gone && setInfo(undefined),
      );
    setInfo(undefined);
    ask();
    // Sync learns which note holds which explanation; a note from another
    // computer gets its picture once it has.
    listen<unknown>("note-links-changed", () => !gone && ask()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("notes: cannot listen for note links", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [noteId]);

  if (!info) return null;
  const play = () =>
    invoke("note_open_link", { url: explanationLink(info.id) }).then(
      () => onError(""),
      (err) => onError(failureText(err)),
    );
  return (
    <div class="note-explanation">
      {info.picture && (
        <button type="button" class="note-explanation-picture" onClick={play} title="Play this explanation">
          <img src={info.picture} alt="The saved explanation" />
        </button>
      )}
      <button type="button" class="note-explanation-play" onClick={play}>
        ▶&nbsp; Play this explanation
      </button>
    </div>
  );
}
