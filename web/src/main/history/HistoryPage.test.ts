// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, pageRoot, settle, waitFor } from "../testing";
import { HistoryPage } from "./HistoryPage";
import { kindOf, readHistory } from "./model";

let root: HTMLElement;
pageRoot((r) => (root = r));

const item = (id: string, lastShown: number, extra: Record<string, unknown> = {}) => ({
  id,
  question: `Question ${id}`,
  title: "",
  stepCount: 3,
  hasPicture: true,
  highQuality: false,
  notebook: true,
  created: lastShown,
  lastShown,
  timesShown: 1,
  ...extra,
});

async function showPage(replies: Record<string, unknown>) {
  const native = fakeNative({ history_thumbnail: "data:image/png;base64,AAAA", ...replies });
  render(h(HistoryPage, {}), root);
  await waitFor("the list to be read", () => native.of("history_list").length > 0);
  await settle();
  return native;
}

describe("reading the list", () => {
  it("keeps items with an id, newest shown first, and names their kind", () => {
    const list = readHistory([item("a", 1), null, { question: "no id" }, item("b", 5), item("c", 5)]);
    expect(list.map((i) => i.id)).toEqual(["b", "c", "a"]);
    expect(readHistory("nope")).toEqual([]);
    expect(kindOf(list[0])).toBe("3 steps");
    expect(kindOf({ ...list[0], highQuality: true, notebook: false })).toBe("3D");
    expect(kindOf({ ...list[0], stepCount: 1 })).toBe("1 step");
  });
});

describe("the History page", () => {
  it("says so when there is nothing yet", async () => {
    await showPage({ history_list: [] });
    expect(root.querySelector(".history-empty")?.textContent).toContain("No answers yet.");
    expect(root.querySelector(".history-clear")).toBeNull();
  });

  it("lists the entries with their pictures and opens one", async () => {
    const native = await showPage({ history_list: [item("a", 1), item("b", 2, { question: "Wie schwebt die F-35B? 漢字" })], history_open: null });
    const questions = [...root.querySelectorAll(".history-question")].map((e) => e.textContent);
    expect(questions).toEqual(["Wie schwebt die F-35B? 漢字", "Question a"]);
    await waitFor("the pictures", () => root.querySelectorAll("img.history-thumb").length === 2);
    click(root.querySelectorAll(".history-open")[1]);
    await settle();
    expect(native.of("history_open").map((c) => c.args)).toEqual([{ id: "a" }]);
  });

  it("shows why an entry did not open", async () => {
    await showPage({
      history_list: [item("a", 1)],
      history_open: () => {
        throw "That explanation is no longer saved.";
      },
    });
    click(root.querySelector(".history-open")!);
    await waitFor("the error", () => root.querySelector(".history-error"));
    expect(root.querySelector(".history-error")!.textContent).toBe("That explanation is no longer saved.");
  });

  it("deletes one entry, and clears all only after the confirmation", async () => {
    const native = await showPage({ history_list: [item("a", 1), item("b", 2)], history_delete: null, history_clear: null });
    click(root.querySelectorAll(".history-delete")[0]);
    await settle();
    expect(native.of("history_delete").map((c) => c.args)).toEqual([{ id: "b" }]);
    expect(root.querySelectorAll(".history-row").length).toBe(1);

    click(byText(root, "button", "Clear all"));
    await settle();
    expect(native.of("history_clear").length).toBe(0);
    click(byText(root, "button", "Cancel"));
    await settle();
    expect(native.of("history_clear").length).toBe(0);
    click(byText(root, "button", "Clear all"));
    await settle();
    click(byText(root, "button", "Delete all"));
    await settle();
    expect(native.of("history_clear").length).toBe(1);
    expect(root.querySelector(".history-empty")).not.toBeNull();
  });

  it("reads the list again when History changes", async () => {
    const native = await showPage({ history_list: [] });
    native.replies.history_list = [item("n", 9)];
    native.emit("history-changed", null);
    await waitFor("the new entry", () => root.querySelector(".history-question"));
    expect(root.querySelector(".history-question")!.textContent).toBe("Question n");
  });
});
