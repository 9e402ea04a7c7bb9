// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, settle, waitFor , pageRoot } from "../testing";
import { SnippetsPage } from "./SnippetsPage";


const S1 = "CCCCCCCC-1111-4111-8111-111111111111";

const snippetJson = {
  id: S1,
  title: "استعلام المستخدمين",
  language: "sql",
  languageIsManual: true,
  code: "SELECT name FROM users; -- المستخدمين",
  source: "",
  isPinned: false,
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
  copyCount: 0,
};

let root: HTMLElement;
pageRoot((r) => (root = r));

describe("the snippets page", () => {
  it("lays out right-to-left titles and code by their own direction", async () => {
    fakeNative({ snippets_all: [snippetJson] });
    render(h(SnippetsPage, {}), root);
    const item = await waitFor("the list", () => root.querySelector(".snippet-item"));
    expect(item.querySelector(".snippet-item-title")!.getAttribute("dir")).toBe("auto");
    click(item);
    await waitFor("the snippet", () => root.querySelector(".snippet-detail"));
    expect(root.querySelector('input[aria-label="Title"]')!.getAttribute("dir")).toBe("auto");
    expect(root.querySelector("pre.snippet-code")!.getAttribute("dir")).toBe("auto");
    click(byText(root, "button", "Edit"));
    await settle();
    expect(root.querySelector('textarea[aria-label="Code"]')!.getAttribute("dir")).toBe("auto");
  });

  it("offers Undo after a delete, which brings back the record the delete gave", async () => {
    const native = fakeNative({
      snippets_all: [snippetJson],
      snippet_delete: snippetJson,
      snippet_restore: (args: Record<string, unknown>) => args.snippet,
      snippet_discard_if_empty: false,
    });
    render(h(SnippetsPage, {}), root);
    click(await waitFor("the list", () => root.querySelector(".snippet-item")));
    await waitFor("the snippet", () => root.querySelector(".snippet-detail"));
    click(byText(root, "button", "Delete"));
    const undo = await waitFor("Undo", () => Array.from(root.querySelectorAll("button")).find((b) => b.textContent === "Undo"));
    expect(root.querySelector(".snippet-item")).toBeNull();
    click(undo);
    await waitFor("the snippet back", () => root.querySelector(".snippet-item"));
    expect(native.of("snippet_restore").map((c) => c.args)).toEqual([{ snippet: snippetJson }]);
  });
});
