import { describe, expect, it } from "vitest";
import { buildSteps, dragBox, permRows, shortcutRows, startIndex, STEP_IDS, type TourSetup } from "./steps";

const setup = (change: Partial<TourSetup> = {}): TourSetup => ({
  notch: { x: 660, y: 0, w: 190, h: 8 },
  hasNotch: false,
  notchLive: true,
  openWord: "hover",
  status: null,
  keys: { explain: "Alt+Shift+E", newNote: "Alt+Shift+N", reminder: "" },
  perms: { screen: true, ax: false },
  noPerms: false,
  startStep: null,
  holdToMark: true,
  ...change,
});

describe("tour steps", () => {
  it("has every step in order, in Linux words", () => {
    const steps = buildSteps(setup());
    expect(steps.map((s) => s.id)).toEqual(STEP_IDS);
    expect(steps[1].title).toBe("Mark with Super + drag");
    expect(steps[2].body).toContain("Move the pointer to the top edge");
    expect(steps[3].title).toBe("Ask with Alt+Shift+E");
    expect(steps.map((s) => s.title + s.body).join(" ")).not.toMatch(/⌘|Cmd|notch|macOS|System Settings/);
  });

  it("says how to mark when Super-drag is off and when the pill is off", () => {
    const steps = buildSteps(setup({ holdToMark: false, notchLive: false, keys: { explain: "", newNote: "", reminder: "" } }));
    expect(steps[1].body).toContain("Press Alt+Shift+E");
    expect(steps[2].body).toContain("switched off");
  });

  it("starts at the asked step, else the first", () => {
    expect(startIndex(setup({ startStep: "perms" }))).toBe(STEP_IDS.indexOf("perms"));
    expect(startIndex(setup({ startStep: "nonsense" }))).toBe(0);
    expect(startIndex(setup())).toBe(0);
  });

  it("lists the shortcuts and the permissions as they stand", () => {
    expect(shortcutRows(setup())).toEqual([
      ["Ask about the screen", "Alt+Shift+E"],
      ["New note", "Alt+Shift+N"],
      ["New reminder", "not set"],
    ]);
    expect(permRows({ screen: true, ax: false }).map((r) => r.granted)).toEqual([true, false]);
    expect(permRows(null).every((r) => !r.granted)).toBe(true);
  });

  it("spans a drag either way", () => {
    expect(dragBox({ x: 50, y: 40 }, { x: 10, y: 90 })).toEqual({ x: 10, y: 40, w: 40, h: 50 });
  });
});
