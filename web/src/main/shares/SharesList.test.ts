// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, findByText, pageRoot, waitFor } from "../testing";
import { SharesList } from "./SharesList";
import { readShares } from "./shares";

let root: HTMLElement;
pageRoot((r) => (root = r));

const link = { code: "Ab12Cd", url: "https://brisklet.invalid/s/Ab12Cd", title: "Wie Wolken entstehen", question: "q", views: 1, createdAt: 1 };

describe("the shared links", () => {
  it("lists, copies and stops a link, and reads the list again when one is made", async () => {
    let list = [link];
    const native = fakeNative({
      shares_list: () => list,
      share_copy: null,
      share_stop: () => {
        list = [];
        return null;
      },
    });
    render(h(SharesList, {}), root);
    await waitFor("the link", () => findByText(root, ".shares-title", "Wie Wolken entstehen"));
    expect(root.textContent).toContain("1 view");
    click(byText(root, "button", "Copy"));
    await waitFor("the copy", () => native.of("share_copy").length === 1);
    expect(native.of("share_copy")[0]!.args).toEqual({ url: link.url });
    click(byText(root, "button", "Stop sharing"));
    await waitFor("the empty list", () => findByText(root, ".shares-note", "Answers you share from the card appear here."));
    expect(native.of("share_stop")[0]!.args).toEqual({ code: "Ab12Cd" });

    list = [{ ...link, code: "Zz99Yy", title: "" }];
    await waitFor("the listener", () => native.listening("shares-changed"));
    native.emit("shares-changed", null);
    await waitFor("the new link", () => findByText(root, ".shares-title", "Untitled"));
  });

  it("shows a refusal beside its link", async () => {
    fakeNative({
      shares_list: [link],
      share_stop: () => {
        throw "Couldn\u2019t reach brisklet. Check your internet and try again.";
      },
    });
    render(h(SharesList, {}), root);
    await waitFor("the link", () => findByText(root, ".shares-title", "Wie Wolken entstehen"));
    click(byText(root, "button", "Stop sharing"));
    await waitFor("the error", () => findByText(root, ".shares-error", "Couldn\u2019t reach brisklet. Check your internet and try again."));
    expect(readShares([{ code: 1 }, null, link])).toHaveLength(1);
  });
});
