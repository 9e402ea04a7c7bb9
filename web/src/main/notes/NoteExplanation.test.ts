// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { click, fakeNative, pageRoot, settle, waitFor } from "../testing";
import { NoteExplanation, readExplanation } from "./NoteExplanation";

let root: HTMLElement;
pageRoot((r) => (root = r));

const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

describe("a note's explanation", () => {
  it("reads the reply, keeping only picture addresses", () => {
    expect(readExplanation(null)).toBeUndefined();
    expect(readExplanation({ id: "" })).toBeUndefined();
    expect(readExplanation({ id: ID, picture: "javascript:alert(1)" })).toEqual({ id: ID, picture: null });
    expect(readExplanation({ id: ID, picture: "data:image/jpeg;base64,AA" })).toEqual({ id: ID, picture: "data:image/jpeg;base64,AA" });
  });

  it("shows nothing for a note without one", async () => {
    const native = fakeNative({ note_explanation: null });
    render(h(NoteExplanation, { noteId: "N", onError: () => {} }), root);
    await waitFor("the question", () => native.of("note_explanation").length > 0);
    await settle();
    expect(root.querySelector(".note-explanation")).toBeNull();
  });

  it("shows the picture and plays the explanation, telling why it could not", async () => {
    const errors: string[] = [];
    const native = fakeNative({
      note_explanation: { id: ID, picture: "data:image/jpeg;base64,AA" },
      note_open_link: () => {
        throw "This explanation was saved on another computer. Sign in to brisklet to play it here.";
      },
    });
    render(h(NoteExplanation, { noteId: "N", onError: (t: string) => errors.push(t) }), root);
    await waitFor("the picture", () => root.querySelector(".note-explanation img"));
    expect(native.of("note_explanation")[0].args).toEqual({ id: "N" });
    click(root.querySelector(".note-explanation-play")!);
    await settle();
    expect(native.of("note_open_link")[0].args).toEqual({ url: `brisklet://explanation/${ID}` });
    expect(errors).toEqual(["This explanation was saved on another computer. Sign in to brisklet to play it here."]);
  });
});
