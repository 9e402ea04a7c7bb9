// @vitest-environment jsdom
// The main window's wiring for the account: "account-needed" takes it to the Account
// page, and the question about the previous account's unsent items is read when the
// window loads, not only heard as an event that may have gone out before.
import { h, render } from "preact";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Main } from "../Main";
import { byText, click, fakeNative, settle, waitFor, drainPaints } from "../testing";

afterAll(drainPaints);

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  render(null, root);
  root.remove();
  delete globalThis.__BRISKLET__;
  vi.restoreAllMocks();
});

const heading = () => root.querySelector("h1")?.textContent;
const question = () => root.querySelector('[role="alertdialog"]');

describe("the main window", () => {
  it("goes to the Account page when an ask needs a sign-in", async () => {
    const native = fakeNative({
      shortcuts_list: [],
      sync_previous_unsent: null,
      account_status: { signedIn: false, person: null, error: null },
    });
    render(h(Main, {}), root);
    await waitFor("the account-needed listener", () => native.listening("account-needed"));
    expect(heading()).not.toBe("Account");
    native.emit("account-needed", null);
    await waitFor("the Account page", () => heading() === "Account");
    await waitFor("the sign-in form", () => root.textContent?.includes("Sign in with Google"));
  });

  it("asks about the previous account's items it finds when it loads, on any page", async () => {
    const native = fakeNative({
      shortcuts_list: [],
      sync_previous_unsent: { unsent: 3, what: "2 notes and 1 snippet" },
      sync_previous_items: null,
    });
    render(h(Main, {}), root);
    const asked = await waitFor("the question", question);
    expect(asked.textContent).toContain("2 notes and 1 snippet from the account you used before never reached the server.");
    click(byText(asked, "button", "Send to this account"));
    await waitFor("the question to go", () => question() === null);
    expect(native.of("sync_previous_items").map((c) => c.args)).toEqual([{ send: true }]);
  });

  it("asks when the event comes later, and keeps the question when the answer fails", async () => {
    let fail = true;
    const native = fakeNative({
      shortcuts_list: [],
      sync_previous_unsent: null,
      sync_previous_items: () => {
        if (fail) throw "Sync is off.";
        return null;
      },
    });
    render(h(Main, {}), root);
    await waitFor("the question's listener", () => native.listening("sync-previous-unsent"));
    await settle();
    expect(question()).toBeNull();
    native.emit("sync-previous-unsent", { unsent: 1, what: "1 note" });
    const asked = await waitFor("the question", question);
    click(byText(asked, "button", "Keep it on this computer only"));
    await waitFor("the failure", () => asked.textContent?.includes("Sync is off."));
    fail = false;
    click(byText(asked, "button", "Keep it on this computer only"));
    await waitFor("the question to go", () => question() === null);
    expect(native.of("sync_previous_items").map((c) => c.args)).toEqual([{ send: false }, { send: false }]);
  });
});
