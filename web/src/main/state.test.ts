import { describe, expect, it } from "vitest";
import { pageFromEvent } from "./pages";
import { askKeys } from "./shortcut";
import { initialState, mainReducer, type MainState } from "./state";

describe("pageFromEvent", () => {
  it.each([
    ["home", "home"],
    ["notes", "notes"],
    ["snippets", "snippets"],
    ["reminders", "reminders"],
    ["history", "history"],
    ["models", "models"],
    ["library", "library"],
    ["settings", "settings"],
    ["account", "account"],
  ])("maps %j to its view", (payload, page) => {
    expect(pageFromEvent(payload)).toBe(page);
  });

  it.each([null, undefined, "", "Notes", " notes", "diagrams", "toString", "__proto__", "constructor", 3, ["notes"], { page: "notes" }])(
    "ignores %j",
    (payload) => {
      expect(pageFromEvent(payload)).toBeUndefined();
    },
  );
});

const entry = (kind: string, keys: unknown) => ({ kind, title: "t", keys, isDefault: true, ok: true, error: null });

describe("askKeys", () => {
  it.each<[string, unknown, string | undefined]>([
    ["the ask slot's text", [entry("ask", "Alt+Shift+E"), entry("newNote", "Alt+Super+N")], "Alt+Shift+E"],
    ["the ask slot wherever it is", [entry("newNote", "Alt+Super+N"), entry("ask", "⌥⇧E")], "⌥⇧E"],
    ["no ask slot", [entry("newNote", "Alt+Super+N")], undefined],
    ["blank keys", [entry("ask", "  ")], undefined],
    ["keys that are not text", [entry("ask", 5)], undefined],
    ["junk entries around it", [null, "ask", 7, entry("ask", "Ctrl+Space")], "Ctrl+Space"],
    ["not an array", { ask: "Alt+Shift+E" }, undefined],
    ["null", null, undefined],
  ])("%s", (_, reply, expected) => {
    expect(askKeys(reply)).toBe(expected);
  });
});

describe("mainReducer", () => {
  it("starts at home with no shortcut", () => {
    expect(initialState).toEqual({ page: "home" });
  });

  it("goes to a page picked in the sidebar or named by the native side", () => {
    const picked = mainReducer(initialState, { type: "go", page: "library" });
    expect(picked.page).toBe("library");
    expect(mainReducer(picked, { type: "show-page", payload: "reminders" }).page).toBe("reminders");
  });

  it("keeps the same state for an unknown page or the page already shown", () => {
    const state: MainState = { page: "notes", askKeys: "Alt+Shift+E" };
    for (const payload of ["nope", null, 1, "notes"]) {
      expect(mainReducer(state, { type: "show-page", payload })).toBe(state);
    }
    expect(mainReducer(state, { type: "go", page: "notes" })).toBe(state);
  });

  it("keeps the shortcut across page changes and takes a new one from a reply", () => {
    let state = mainReducer(initialState, { type: "shortcuts", reply: [entry("ask", "Alt+Shift+E")] });
    state = mainReducer(state, { type: "go", page: "settings" });
    expect(state).toEqual({ page: "settings", askKeys: "Alt+Shift+E" });
    state = mainReducer(state, { type: "shortcuts", reply: [entry("ask", "Ctrl+Alt+A")] });
    expect(state.askKeys).toBe("Ctrl+Alt+A");
    expect(mainReducer(state, { type: "shortcuts", reply: [] }).askKeys).toBeUndefined();
  });
});
