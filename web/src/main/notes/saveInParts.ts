import { invoke } from "../../bridge";

// A note's save crosses the bridge as one message of its formatted and plain text; for a
// note of megabytes that one message holds the page for a long while (it is written out
// and read whole). A note larger than WHOLE_SAVE_CHARS goes in parts of at most PART_CHARS
// UTF-16 units instead, one a turn: the native side gathers them under the save's token
// and writes the note once the last call asks for it, as a save in one piece would.

/** Formatted and plain text together up to this many UTF-16 units go in one message. */
export const WHOLE_SAVE_CHARS = 1 << 20;
/** The largest part of a save in parts, in UTF-16 units. */
export const PART_CHARS = 512 * 1024;

/** `s` in pieces of at most `size` UTF-16 units, never cut between the halves of a pair. */
export function cutText(s: string, size = PART_CHARS): string[] {
  if (s === "") return [""];
  const pieces: string[] = [];
  for (let at = 0; at < s.length; ) {
    let end = Math.min(s.length, at + size);
    const last = s.charCodeAt(end - 1);
    // A pair's first half last: the pair goes into the next piece (or whole into a piece
    // of one unit, which could not hold it).
    if (end < s.length && last >= 0xd800 && last <= 0xdbff) end += end - at > 1 ? -1 : 1;
    pieces.push(s.slice(at, end));
    at = end;
  }
  return pieces;
}

/** The parts of a save, in the order they are sent: the formatted text's, then the plain text's. */
export function saveParts(html: string | undefined, text: string | undefined): ({ html: string } | { text: string })[] {
  return [
    ...(html === undefined ? [] : cutText(html).map((piece) => ({ html: piece }))),
    ...(text === undefined ? [] : cutText(text).map((piece) => ({ text: piece }))),
  ];
}

// The token of the save in parts under way for each note (by id in lower case): a newer
// save of the note stops an older one from sending more.
const underWay = new Map<string, string>();
let tokens = 0;

/** Resolves on a later turn of the page's loop. */
export const turnLater = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Saves a note with a reply without its body. With `atOnce` (the page is going away) every
 * part goes now. A save overtaken by a newer save of the same note answers undefined.
 */
export function saveNote(args: Record<string, string>, { atOnce = false } = {}): Promise<unknown> {
  const { html, text, ...rest } = args;
  const key = String(args.id).toLowerCase();
  if ((html?.length ?? 0) + (text?.length ?? 0) <= WHOLE_SAVE_CHARS) {
    underWay.delete(key);
    return invoke("note_save", { ...args, brief: true });
  }
  const token = `${Date.now().toString(36)}-${(++tokens).toString(36)}`;
  underWay.set(key, token);
  const parts = saveParts(html, text);
  return (async () => {
    // The first part refused, with its reason: it is what the user is told, not the last
    // call's "parts do not fit together" that follows from it.
    let refused: { reason: unknown } | undefined;
    const sent: Promise<unknown>[] = [];
    for (let i = 0; i < parts.length; i++) {
      // The first part too waits a turn: reading the note's text for the save held this one.
      if (!atOnce) await turnLater();
      if (underWay.get(key) !== token) return undefined;
      sent.push(
        invoke("note_save_part", { id: args.id, token, part: i, ...parts[i] }).catch((reason) => {
          refused ??= { reason };
        }),
      );
    }
    underWay.delete(key);
    try {
      return await invoke("note_save", { ...rest, token, parts: parts.length, brief: true });
    } catch (err) {
      // The parts' answers come before the last call's; waiting on them costs nothing here.
      await Promise.all(sent);
      throw refused ? refused.reason : err;
    }
  })();
}
