import { describe, expect, it } from "vitest";
import {
  failureText,
  minutesOfDay,
  readAutoUpdate,
  readBackups,
  readFont,
  readPlatform,
  readPresence,
  readReminderPrefs,
  readShortcuts,
  shortcutWarning,
  sizeText,
  timeOfDay,
  wholeIn,
} from "./replies";

describe("failureText", () => {
  it("passes the native sentence on and never shows an empty one", () => {
    expect(failureText("That is not a brisklet shortcut.")).toBe("That is not a brisklet shortcut.");
    expect(failureText(new Error("boom"))).toBe("boom");
    for (const odd of ["", "  ", null, undefined, 42, {}]) expect(failureText(odd)).toBe("Something went wrong.");
  });
});

describe("readers of settings replies", () => {
  it("reads well-formed replies", () => {
    expect(readPresence({ menuBarIcon: true, dockIcon: "whileOpen", reminderBadge: false })).toEqual({
      menuBarIcon: true,
      dockIcon: "whileOpen",
      reminderBadge: false,
    });
    expect(readFont({ style: "mono", size: 16 })).toEqual({ style: "mono", size: 16 });
    expect(readReminderPrefs({ defaultMinutes: 540, snoozeMinutes: 10 })).toEqual({ defaultMinutes: 540, snoozeMinutes: 10 });
    expect(readAutoUpdate({ state: "idle", autoInstall: false })).toBe(false);
  });

  it.each([
    ["presence with an unknown dock policy", () => readPresence({ menuBarIcon: true, dockIcon: "sometimes", reminderBadge: true })],
    ["presence with a text for a flag", () => readPresence({ menuBarIcon: "true", dockIcon: "always", reminderBadge: true })],
    ["font with an unknown style", () => readFont({ style: "Serif", size: 14 })],
    ["font without a size", () => readFont({ style: "serif" })],
    ["font with a size that is not finite", () => readFont({ style: "serif", size: Infinity })],
    ["reminder prefs as an array", () => readReminderPrefs([540, 10])],
    ["platform info missing a permission", () => readPlatform({ pillOn: true, agentTasksOn: true, shortcutsOn: true, screenAccess: true })],
    ["update status without autoInstall", () => readAutoUpdate({ state: "off" })],
    ["null", () => readPresence(null)],
  ])("turns %s into null", (_, read) => {
    expect(read()).toBeNull();
  });

  it("keeps only the platform fields the page uses", () => {
    const info = { os: "linux", pillOn: false, agentTasksOn: true, shortcutsOn: true, screenAccess: false, gestureAllowed: true, gestureOn: true };
    expect(readPlatform(info)).toEqual({ pillOn: false, agentTasksOn: true, shortcutsOn: true, screenAccess: false, accessibilityOn: true, gestureOn: true });
    // A reply without the gesture's state reads it as off.
    expect(readPlatform({ ...info, gestureOn: undefined })?.gestureOn).toBe(false);
  });
});

describe("readShortcuts", () => {
  it("puts the rows in slot order, drops unknown slots and fills what is missing", () => {
    const rows = readShortcuts([
      { kind: "reminder", keys: "⌥⌘R", isDefault: true, ok: true, error: null },
      { kind: "Ask", keys: "⌥⇧E" },
      "junk",
      { kind: "ask", keys: "⌃⌥A", isDefault: false, ok: false, error: "taken" },
    ]);
    expect(rows?.map((r) => [r.kind, r.keys, r.isDefault, r.ok, r.error])).toEqual([
      ["ask", "⌃⌥A", false, false, "taken"],
      ["reminder", "⌥⌘R", true, true, null],
    ]);
    expect(rows?.[0]!.title).toBe("Ask about the screen");
    expect(readShortcuts({ ask: "x" })).toBeNull();
  });

  it("warns about a broken row only while shortcuts are on", () => {
    const [broken, fine] = readShortcuts([
      { kind: "ask", keys: "⌥⇧E", ok: false, error: null },
      { kind: "notch", keys: "⌥⌘Space", ok: true },
    ])!;
    expect(shortcutWarning(broken!, true)).toBe(
      "⌥⇧E is not working: unknown reason. Another app may use it; choose other keys.",
    );
    expect(shortcutWarning(broken!, false)).toBeUndefined();
    expect(shortcutWarning(fine!, true)).toBeUndefined();
  });
});

describe("times and numbers of the fields", () => {
  it.each([
    [0, "00:00"],
    [540, "09:00"],
    [1439, "23:59"],
    [1440, "00:00"],
    [-1, "23:59"],
  ])("minute %i of the day reads %s", (minutes, time) => {
    expect(timeOfDay(minutes)).toBe(time);
  });

  it("reads a time input's value back, and refuses what is not a time of day", () => {
    expect(minutesOfDay("09:30")).toBe(570);
    expect(minutesOfDay("23:59:00")).toBe(1439);
    expect(minutesOfDay(timeOfDay(757))).toBe(757);
    for (const bad of ["", "24:00", "12:60", "9", "ab:cd", "12:5"]) expect(minutesOfDay(bad)).toBeNull();
  });

  it("takes whole numbers inside the range only", () => {
    expect(wholeIn("9", 9, 32)).toBe(9);
    expect(wholeIn(" 32 ", 9, 32)).toBe(32);
    for (const bad of ["8", "33", "14.5", "-10", "", "1e1", "abc"]) expect(wholeIn(bad, 9, 32)).toBeNull();
  });

  it.each([
    [1, "1 byte"],
    [999, "999 bytes"],
    [1000, "1.0 KB"],
    [4250, "4.3 KB"],
    [999_999, "1.0 MB"],
    [1_500_000, "1.5 MB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("readBackups", () => {
  it("reads the info and leaves out entries without a name", () => {
    const info = readBackups({
      on: true,
      keep: 7,
      folder: "/home/u/Backups",
      backups: [
        { name: "Notes-Auto-1.zip", bytes: 10, made: 5, automatic: true },
        { name: "", bytes: 1 },
        { bytes: 1 },
        { name: "Notes-2.zip" },
      ],
    });
    expect(info).toEqual({
      on: true,
      keep: 7,
      folder: "/home/u/Backups",
      backups: [
        { name: "Notes-Auto-1.zip", bytes: 10, made: 5, automatic: true },
        { name: "Notes-2.zip", bytes: 0, made: 0, automatic: false },
      ],
    });
  });

  it("refuses a reply without the list or the folder", () => {
    expect(readBackups({ on: true, keep: 7, folder: "" })).toBeNull();
    expect(readBackups({ on: true, keep: 7, backups: [] })).toBeNull();
  });
});
