// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { NotesPage } from "./NotesPage";
import { fakeNative, pageRoot, settle, waitFor } from "../testing";
import { storeReplies } from "./fakeList";

const N1 = "11111111-1111-4111-8111-111111111111";
const N2 = "22222222-2222-4222-8222-222222222222";
const noteJson = (id: string, title: string) => ({
  id,
  title,
  body: "",
  color: "yellow",
  isPinned: false,
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
  revision: 1,
  hasRichText: false,
  attachmentNames: [],
});

let root: HTMLElement;
pageRoot((r) => (root = r));

describe("a note asked for from outside the page", () => {
  it("opens once the list holds it, its id in any letter case", async () => {
    fakeNative({
      ...storeReplies(() => [noteJson(N1, "First"), noteJson(N2, "Saved answer")]),
      note_content: null,
      note_html_pending: false,
      note_discard_if_empty: false,
      note_explanation: null,
    });
    render(h(NotesPage, { open: { id: N2.toLowerCase(), tick: 1 } }), root);
    const current = await waitFor("the note to open", () => root.querySelector('.note-item[aria-current="true"]'));
    expect(current.textContent).toContain("Saved answer");
    await settle();
    expect(root.querySelector<HTMLTextAreaElement>("textarea.note-title")?.value).toBe("Saved answer");
  });
});
