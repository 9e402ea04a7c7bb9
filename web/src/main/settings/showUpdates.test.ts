// @vitest-environment jsdom
// "Check for Updates…" in the tray reaches the main window as "show-updates": the window
// goes to Settings and brings the Updates section, with the check's outcome, into view,
// each time it is asked, even when Settings is already showing.
import { h, render } from "preact";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Main } from "../Main";
import { fakeNative, settle, waitFor, drainPaints } from "../testing";

afterAll(drainPaints);

let root: HTMLElement;
let scrolled: Element[];
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  scrolled = [];
  // jsdom lays nothing out: the page's scroll requests are what it shows.
  Element.prototype.scrollIntoView = function (this: Element) {
    scrolled.push(this);
  };
});
afterEach(() => {
  render(null, root);
  root.remove();
  delete globalThis.__BRISKLET__;
  delete (Element.prototype as Partial<Element>).scrollIntoView;
  vi.restoreAllMocks();
});

const status = {
  version: null,
  progress: 0,
  error: null,
  checkedAt: null,
  autoInstall: true,
  current: "1.4.0",
  offReason: null,
};
const heading = () => root.querySelector("h1")?.textContent;
const updates = () =>
  Array.from(root.querySelectorAll("section.settings-section")).find(
    (s) => s.querySelector(".settings-heading")?.textContent === "Updates",
  );
const statusLine = () => updates()?.querySelector(".settings-row-detail")?.textContent;

describe("Check for Updates…", () => {
  it("shows the Updates section with the check's outcome as it comes", async () => {
    let now: Record<string, unknown> = { ...status, state: "checking" };
    const native = fakeNative({ shortcuts_list: [], sync_previous_unsent: null, update_status: () => now });
    render(h(Main, {}), root);
    await waitFor("the show-updates listener", () => native.listening("show-updates"));
    expect(heading()).not.toBe("Settings");

    native.emit("show-updates", null);
    await waitFor("the Settings page", () => heading() === "Settings");
    await waitFor("the Updates section in view", () => updates() && scrolled.includes(updates()!));
    expect(statusLine()).toBe("Checking for updates…");

    const cases: [Record<string, unknown>, string][] = [
      [{ state: "latest" }, "Version 1.4.0 is the latest."],
      [{ state: "ready", version: "1.5.0" }, "Version 1.5.0 is ready to install."],
      [{ state: "error", error: "The update feed could not be reached." }, "The update feed could not be reached."],
    ];
    for (const [change, line] of cases) {
      now = { ...status, ...change };
      native.emit("update-status", now);
      await waitFor(line, () => statusLine() === line);
    }

    // Asked again while Settings shows, scrolled elsewhere: into view again.
    await settle();
    scrolled = [];
    native.emit("show-updates", null);
    await waitFor("the Updates section in view again", () => scrolled.includes(updates()!));
  });
});
