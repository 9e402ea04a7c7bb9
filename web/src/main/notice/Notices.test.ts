// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { click, fakeNative, pageRoot, settle, waitFor } from "../testing";
import { mergeNotices, Notices, readNotice } from "./Notices";

let root: HTMLElement;
pageRoot((r) => (root = r));

const noTray = { id: "no-tray", title: "No tray is running on this desktop", body: "Start brisklet again." };

describe("the main window's notices", () => {
  it("reads notices and merges them by id", () => {
    expect(readNotice(noTray)).toEqual(noTray);
    expect(readNotice({ id: "", title: "x" })).toBeNull();
    expect(readNotice({ id: "a" })).toBeNull();
    expect(readNotice({ id: "a", title: "T" })).toEqual({ id: "a", title: "T", body: "" });
    const a = { id: "a", title: "A", body: "" };
    expect(mergeNotices([a], [a, noTray])).toEqual([a, noTray]);
  });

  it("shows what was there before the page loaded and what comes later, once each, until closed", async () => {
    const native = fakeNative({ notices_list: [noTray], notice_dismiss: null });
    render(h(Notices, {}), root);
    await waitFor("the first line", () => root.querySelector(".app-notice"));
    await waitFor("the subscription", () => native.listening("app-notice"));
    expect(root.querySelector(".app-notice strong")?.textContent).toBe(noTray.title);
    native.emit("app-notice", noTray);  // the same line heard too: still one
    native.emit("app-notice", { id: "failure1", title: "Couldn't open Vidéos", body: "No such folder" });
    await settle();
    const lines = [...root.querySelectorAll(".app-notice strong")].map((e) => e.textContent);
    expect(lines).toEqual([noTray.title, "Couldn't open Vidéos"]);

    click(root.querySelector(".app-notice-close")!);
    await settle();
    expect([...root.querySelectorAll(".app-notice strong")].map((e) => e.textContent)).toEqual(["Couldn't open Vidéos"]);
    expect(native.of("notice_dismiss").map((c) => c.args)).toEqual([{ id: "no-tray" }]);
  });

  it("shows nothing when there is nothing to say", async () => {
    const native = fakeNative({ notices_list: [] });
    render(h(Notices, {}), root);
    await waitFor("the read", () => native.of("notices_list").length > 0);
    await settle();
    expect(root.innerHTML).toBe("");
  });
});
