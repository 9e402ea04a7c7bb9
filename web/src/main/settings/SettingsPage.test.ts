// @vitest-environment jsdom
import { h, render } from "preact";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterPaint, byText, click, fakeNative, findByText, settle, waitFor, drainPaints } from "../testing";
import { BUILT } from "./features";
import { SettingsPage } from "./SettingsPage";

afterAll(drainPaints);

let root: HTMLElement;
const built = { ...BUILT };
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  render(null, root);
  root.remove();
  delete globalThis.__BRISKLET__;
  Object.assign(BUILT, built);
  vi.restoreAllMocks();
});

const platform = {
  os: "Linux",
  pillOn: true,
  agentTasksOn: false,
  shortcutsOn: true,
  screenAccess: true,
  gesture: "Super-drag",
  gestureOn: true,
  gestureAllowed: false,
};

function replies(extra: Record<string, unknown> = {}) {
  return {
    platform_info: platform,
    login_item: false,
    presence_prefs: { menuBarIcon: true, dockIcon: "whileOpen", reminderBadge: true },
    shortcuts_list: [],
    editor_font: { style: "system", size: 14 },
    reminder_prefs: { defaultMinutes: 540, snoozeMinutes: 10 },
    backups_info: { on: true, keep: 10, folder: "/home/zoë/Sauvegardes", backups: [] },
    ...extra,
  };
}

async function open(extra: Record<string, unknown> = {}) {
  const native = fakeNative(replies(extra));
  render(h(SettingsPage, { showUpdates: 0 }), root);
  await waitFor("the settings to be read", () => findByText(root, ".settings-row-title", "Taskbar icon"));
  await settle();
  return native;
}

const titles = () => Array.from(root.querySelectorAll(".settings-row-title")).map((e) => e.textContent);
const rowOf = (title: string) => byText(root, ".settings-row-title", title).closest(".settings-row")!;

describe("switches of parts that are not built", () => {
  it("are hidden while their part is missing", async () => {
    BUILT.pill = false;
    BUILT.trayIcon = false;
    BUILT.reminderBadge = false;
    await open();
    expect(titles()).not.toContain("Pill");
    expect(titles()).not.toContain("Tray icon");
    expect(titles()).not.toContain("Reminder badge");
    expect(titles()).toContain("Agent tasks");
  });

  it("show, in Linux words, once their flag is on", async () => {
    BUILT.pill = true;
    BUILT.trayIcon = true;
    BUILT.reminderBadge = true;
    const native = await open({ set_presence_prefs: (a: Record<string, unknown>) => a.prefs });
    expect(titles()).toEqual(expect.arrayContaining(["Pill", "Tray icon", "Reminder badge"]));
    expect(root.textContent).not.toMatch(/menu.bar|Dock/i);
    click(rowOf("Tray icon").querySelector("input")!);
    await waitFor("the tray setting to be sent", () => native.of("set_presence_prefs").length > 0);
    expect(native.of("set_presence_prefs")[0]!.args).toEqual({
      prefs: { menuBarIcon: false, dockIcon: "whileOpen", reminderBadge: true },
    });
  });
});

describe("permissions", () => {
  it("say the accessibility service is off without calling the gesture not allowed", async () => {
    const native = await open({ open_accessibility_settings: null });
    const row = rowOf("Accessibility service");
    expect(row.textContent).toContain("Off");
    expect(row.textContent).toContain("Super-drag works without it.");
    expect(root.textContent).not.toContain("Not allowed");
    native.replies.platform_info = { ...platform, gestureAllowed: true };
    click(byText(row, "button", "Turn on"));
    await waitFor("the row to read On", () => rowOf("Accessibility service").textContent?.includes("On"));
    expect(findByText(rowOf("Accessibility service"), "button", "Turn on")).toBeUndefined();
  });
});

describe("messages", () => {
  it("a failure goes once the next call of its row succeeds", async () => {
    let fails = true;
    await open({
      backup_now: () => {
        if (fails) throw "The backup folder could not be made.";
        return "brisklet-2026-12-27.zip";
      },
      open_backups: null,
    });
    const row = () => rowOf("Last backup");
    click(byText(row(), "button", "Back up now"));
    await waitFor("the failure", () => row().textContent?.includes("The backup folder could not be made."));
    // Another button of the same row that works takes the old failure away too.
    click(byText(row(), "button", "Open folder"));
    await waitFor("the failure to go", () => !row().textContent?.includes("could not be made"));
    fails = false;
    click(byText(row(), "button", "Back up now"));
    await waitFor("the notice", () => row().textContent?.includes("Saved brisklet-2026-12-27.zip."));
    expect(row().querySelector('[role="alert"]')).toBeNull();
  });

  it("a number that was refused goes away once a good one is entered, even the same as before", async () => {
    await open();
    const field = root.querySelector<HTMLInputElement>('input[aria-label="Snooze minutes"]')!;
    field.value = "0";
    field.dispatchEvent(new Event("change", { bubbles: true }));
    await waitFor("the refusal", () => rowOf("Snooze").textContent?.includes("Use a whole number from 1 to 1440."));
    field.value = "10";
    field.dispatchEvent(new Event("change", { bubbles: true }));
    await waitFor("the refusal to go", () => !rowOf("Snooze").textContent?.includes("Use a whole number"));
  });
});

describe("the shortcut recorder", () => {
  const rows = [
    { kind: "ask", title: "Ask about anything", keys: "Alt+Shift+E", isDefault: true, ok: true, error: null },
    { kind: "newNote", title: "New note (from any app)", keys: "Alt+Super+N", isDefault: true, ok: true, error: null },
  ];
  const press = (type: "keydown" | "keyup", init: KeyboardEventInit) =>
    window.dispatchEvent(new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));

  it("takes Super the way WebKitGTK sends it: its own key, no flag", async () => {
    const native = await open({ shortcuts_list: rows, shortcut_recording: null, set_shortcut: "Alt+Super+K" });
    await waitFor("the shortcut rows", () => findByText(root, "button", "Alt+Shift+E"));
    click(byText(root, "button", "Alt+Shift+E"));
    await waitFor("recording", () => findByText(root, "button", "Press the new keys…"));
    await afterPaint();
    press("keydown", { key: "Super", code: "OSLeft" });
    press("keydown", { key: "Alt", code: "AltLeft", altKey: true });
    press("keydown", { key: "k", code: "KeyK", altKey: true });
    await waitFor("the new keys to be sent", () => native.of("set_shortcut").length > 0);
    expect(native.of("set_shortcut")[0]!.args).toEqual({ kind: "ask", keys: "Alt+Super+KeyK" });
    expect(native.of("shortcut_recording").map((c) => c.args)).toEqual([{ on: true }, { on: false }]);
  });

  it("does not keep Super once it was let go, and says which modifiers a key needs", async () => {
    const native = await open({ shortcuts_list: rows, shortcut_recording: null, set_shortcut: "Control+K" });
    await waitFor("the shortcut rows", () => findByText(root, "button", "Alt+Super+N"));
    click(byText(root, "button", "Alt+Super+N"));
    await waitFor("recording", () => findByText(root, "button", "Press the new keys…"));
    await afterPaint();
    press("keydown", { key: "Super", code: "OSLeft" });
    press("keyup", { key: "Super", code: "OSLeft" });
    press("keydown", { key: "k", code: "KeyK" });
    await waitFor("the refusal", () => rowOf("New note (from any app)").textContent?.includes("Use Super, Alt or Ctrl with the key."));
    press("keydown", { key: "k", code: "KeyK", ctrlKey: true });
    await waitFor("the new keys to be sent", () => native.of("set_shortcut").length > 0);
    expect(native.of("set_shortcut")[0]!.args).toEqual({ kind: "newNote", keys: "Control+KeyK" });
    await waitFor("the refusal to go", () => !rowOf("New note (from any app)").textContent?.includes("Use Super"));
  });
});

describe("the updates section", () => {
  const status = {
    state: "idle",
    version: null,
    progress: 0,
    error: null,
    checkedAt: null,
    autoInstall: true,
    current: "1.4.0",
  };
  const noKey = "This build has no key to check updates with, so it does not update itself.";

  it("shows automatic updates off, and why, in a build without a key; a check says what it found", async () => {
    const native = await open({
      update_status: { ...status, offReason: noKey },
      update_check: { ...status, state: "error", error: "No key to check updates with is built in; updates are off.", offReason: noKey },
    });
    await waitFor("the updates section", () => findByText(root, ".settings-row-title", "Automatic updates"));
    const row = rowOf("Automatic updates");
    const input = row.querySelector("input")!;
    expect(input.checked).toBe(false);
    expect(input.disabled).toBe(true);
    expect(row.textContent).toContain(noKey);
    click(byText(root, "button", "Check now"));
    await waitFor("the check's outcome", () =>
      rowOf("Status").textContent?.includes("No key to check updates with is built in; updates are off."),
    );
    expect(native.of("update_check")).toHaveLength(1);
    // The menu's check reaches the page as an event.
    native.emit("update-status", { ...status, state: "latest", offReason: null });
    await waitFor("the event's status", () => rowOf("Status").textContent?.includes("Version 1.4.0 is the latest."));
    expect(rowOf("Automatic updates").querySelector("input")!.checked).toBe(true);
  });
});
