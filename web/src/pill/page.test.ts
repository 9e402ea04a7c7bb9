// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { fakeNative, settle, typeInto, waitFor } from "../main/testing";
import { toRfc3339 } from "../main/reminders/model";
import { startPillPage } from "./page";

const setup = { geometry: null, route: "ask", remember: false, dot: true, sort: "edited", open: false, keys: {} };

describe("the pill's reminders", () => {
  it("opens from New Reminder ready to type one, with its time, and adds it", async () => {
    const native = fakeNative({
      pill_setup: setup,
      pill_event: null,
      reminders_all: [],
      reminder_prefs: { defaultMinutes: 9 * 60, snoozeMinutes: 10 },
      reminder_add: (args: Record<string, unknown>) => ({ id: "R1", title: "x", ...(args.edit as object) }),
    });
    await startPillPage();
    native.emit("pill-open", { remember: false });
    native.emit("pill-command", { kind: "reminders" });
    const title = await waitFor("the new reminder's title to take the keyboard", () => {
      const t = document.querySelector<HTMLInputElement>('input[aria-label="New reminder"]');
      return t && document.activeElement === t ? t : null;
    });
    const when = document.querySelector<HTMLInputElement>('input[aria-label="When"]')!;
    // Set to the usual hour of the reminder preferences, today or tomorrow.
    expect(when.value).toMatch(/T09:00$/);
    typeInto(title, "Dentist");
    typeInto(when, "2030-03-14T09:30");
    title.form!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(native.of("reminder_add").map((c) => c.args)).toEqual([
      { edit: { title: "Dentist", dueAt: toRfc3339(new Date(2030, 2, 14, 9, 30).getTime()) } },
    ]);
    // Ready for the next one.
    await waitFor("the fields to empty", () => document.querySelector<HTMLInputElement>('input[aria-label="New reminder"]')?.value === "");
  });
});
