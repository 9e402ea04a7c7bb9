import { describe, expect, it } from "vitest";
import { confirmHint, draftHeight, iconName, initialState, keyEvent, receive, sizeEvent, type TaskView } from "./model";

const view = (over: Partial<TaskView>): TaskView => ({
  phase: "ready", typed: "t", context: "", icon: "note", title: "T", say: "", draft: "planned",
  draftLabel: "Note", lines: [], notes: [], result: "", link: null, canRetry: false, key: "⌘", run: 1,
  ...over,
});

describe("task page state", () => {
  it("keeps an edit across a repeated ready view and replaces it for a new run", () => {
    let s = receive(initialState(), view({}));
    expect(s.draft).toBe("planned");
    s = { ...s, draft: "edited", copied: true };
    s = receive(s, view({}));
    expect(s.draft).toBe("edited");
    expect(s.copied).toBe(true);
    s = receive(s, view({ phase: "info", draft: "shown" }));
    expect(s.draft).toBe("shown");
    s = receive({ ...s, draft: "edited" }, view({ phase: "running", draft: "other" }));
    expect(s.draft).toBe("edited");
    s = receive(s, view({ run: 2, draft: "new card" }));
    expect(s.draft).toBe("new card");
    expect(s.copied).toBe(false);
    // A cleared draft takes the view's text again.
    s = receive({ ...s, draft: "" }, view({ run: 2, draft: "again" }));
    expect(s.draft).toBe("again");
  });

  it("sizes the draft box, falls back to sparkles and picks the key hint", () => {
    expect(draftHeight("")).toBe(70);
    expect(draftHeight("a\nb\nc")).toBe(72);
    expect(draftHeight("x".repeat(63))).toBe(70);
    expect(draftHeight("x\n".repeat(40))).toBe(260);
    expect(iconName("rocket")).toBe("sparkles");
    expect(iconName("bell")).toBe("bell");
    expect(confirmHint("⌘")).toBe("⌘↩");
    expect(confirmHint("Ctrl")).toBe("Ctrl ↵");
    expect(sizeEvent(200.2)).toEqual({ type: "size", h: 245 });
  });

  it("confirms with the draft text, also an empty one, only when ready", () => {
    const key = { key: "Enter", ctrl: true, meta: false, shift: false, inTextBox: true };
    const ready = { ...receive(initialState(), view({})), draft: "" };
    expect(keyEvent(ready, key)).toEqual({ type: "confirm", draft: "" });
    const thinking = receive(initialState(), view({ phase: "thinking" }));
    expect(keyEvent(thinking, key)).toBeNull();
    const done = receive(initialState(), view({ phase: "done" }));
    expect(keyEvent(done, { ...key, ctrl: false, inTextBox: false })).toEqual({ type: "cancel" });
    expect(keyEvent(done, { ...key, ctrl: false, inTextBox: true })).toBeNull();
    expect(keyEvent(done, { ...key, key: "Escape" })).toEqual({ type: "cancel" });
  });
});
