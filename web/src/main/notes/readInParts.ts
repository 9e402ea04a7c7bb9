import { invoke } from "../../bridge";
import { PART_CHARS, turnLater } from "./saveInParts";

// A note's formatted text crosses the bridge as one message; for a note of megabytes the
// page reads that message whole in one task and holds its loop for a long while. The text
// is asked for in parts of at most PART_CHARS UTF-16 units instead, one a turn: a text
// that fits in one part comes whole in the first answer, as a read in one piece; a larger
// one answers its first part with the text's length and the token of the saved version it
// is read from, and each later part is asked for under that token.

/** How many times a read in parts starts over when the note is saved while it is read. */
const TRIES = 3;
const MISFIT = "This note's text came in parts that do not fit together.";

type Part = { html: string; from: number; total: number; token: string };

const isPart = (reply: unknown): reply is Part =>
  typeof reply === "object" &&
  reply !== null &&
  typeof (reply as Part).html === "string" &&
  typeof (reply as Part).total === "number" &&
  typeof (reply as Part).token === "string";

/** A note's formatted text (null without any), read in parts when it is large. */
export async function readContent(id: string): Promise<unknown> {
  for (let tries = 1; ; tries++) {
    const first = await invoke<unknown>("note_content", { id, length: PART_CHARS });
    if (!isPart(first)) return first;
    try {
      return await readRest(id, first);
    } catch (err) {
      // Saved while it was read: the parts would not be one version; read it again.
      if (tries >= TRIES) throw err;
    }
  }
}

async function readRest(id: string, first: Part): Promise<string> {
  const parts = [first.html];
  let at = first.html.length;
  while (at < first.total) {
    await turnLater();
    const part = await invoke<unknown>("note_content", { id, length: PART_CHARS, token: first.token, from: at });
    if (!isPart(part) || part.from !== at || part.token !== first.token || part.total !== first.total || part.html === "")
      throw new Error(MISFIT);
    parts.push(part.html);
    at += part.html.length;
  }
  if (at !== first.total) throw new Error(MISFIT);
  // Joining megabytes takes a while of its own: what the page does with the text comes
  // on the next turn.
  const html = parts.join("");
  await turnLater();
  return html;
}
