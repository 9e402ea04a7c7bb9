// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, key, settle, typeInto, waitFor , pageRoot } from "../testing";
import { RemindersPage, type RemindersPageProps } from "./RemindersPage";
import { useShowReminder } from "./showReminder";
import { toRfc3339 } from "./model";


const R1 = "AAAAAAAA-1111-4111-8111-111111111111";
const R2 = "BBBBBBBB-2222-4222-8222-222222222222";

const reminderJson = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  title: "Call the bank",
  notes: "",
  priority: 0,
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
  revision: 1,
  ...extra,
});

let root: HTMLElement;
pageRoot((r) => (root = r));

const field = (label: string, within: ParentNode = root) => within.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;

async function showPage(replies: Record<string, unknown>, props: RemindersPageProps = {}) {
  const native = fakeNative({ reminders_all: [], reminder_prefs: { defaultMinutes: 540, snoozeMinutes: 10 }, ...replies });
  render(h(RemindersPage, props), root);
  await waitFor("the reminders to be read", () => native.of("reminders_all").length > 0);
  await settle();
  return native;
}

describe("adding a reminder", () => {
  it("takes a typed date and time, and the digits stay out of the title", async () => {
    const native = await showPage({ reminder_add: (args: Record<string, unknown>) => reminderJson(R1, args.edit as Record<string, unknown>) });
    const form = root.querySelector("form.reminder-add")!;
    typeInto(field("Title", form), "Dentist");
    typeInto(field("Date", form), "20300314");
    typeInto(field("Time", form), "0930");
    expect(field("Title", form).value).toBe("Dentist");
    expect(field("Date", form).value).toBe("20300314");
    expect(field("Time", form).value).toBe("0930");
    await settle();
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(native.of("reminder_add").map((c) => c.args)).toEqual([
      { edit: { title: "Dentist", dueAt: toRfc3339(new Date(2030, 2, 14, 9, 30).getTime()) } },
    ]);
  });

  it("says so when the time does not read, and adds nothing", async () => {
    const native = await showPage({ reminder_add: null });
    const form = root.querySelector("form.reminder-add")!;
    typeInto(field("Title", form), "Dentist");
    typeInto(field("Time", form), "25:00");
    await settle();
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
    expect(root.querySelector(".reminders-error")!.textContent).toBe("That is not a time.");
    expect(native.of("reminder_add")).toHaveLength(0);
  });
});

describe("the lists as time passes", () => {
  it("moves a reminder from Upcoming to Due when its time comes, with nothing else changing", async () => {
    const soon = toRfc3339(Date.now() + 1500);
    await showPage({ reminders_all: [reminderJson(R1, { dueAt: soon })] });
    const sectionOf = (id: string) => root.querySelector(`#reminder-${id}`)?.closest("section.reminder-group")?.getAttribute("aria-label");
    expect(sectionOf(R1)).toBe("Upcoming");
    await waitFor("the reminder to fall due", () => sectionOf(R1) === "Due", 4000);
  });
});

describe("editing a reminder", () => {
  it("sends the changes through reminder_edit and shows the answer", async () => {
    const stored = reminderJson(R1, { dueAt: toRfc3339(new Date(2030, 0, 5, 9, 0).getTime()), repeatRule: { kind: "yearly" } });
    const native = await showPage({
      reminders_all: [stored],
      reminder_edit: (args: Record<string, unknown>) => ({ ...stored, ...(args.edit as object), revision: 2 }),
    });
    click(byText(root, "button", "Edit"));
    const form = await waitFor("the edit form", () => root.querySelector("form.reminder-edit"));
    await waitFor("the title to take the keyboard", () => document.activeElement === field("Title", form));
    typeInto(field("Title", form), "Call the bank about the card");
    typeInto(field("Time", form), "14:30");
    await settle();
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await waitFor("the form to close", () => root.querySelector("form.reminder-edit") === null);
    expect(native.of("reminder_edit").map((c) => c.args)).toEqual([
      {
        id: R1,
        edit: { title: "Call the bank about the card", dueAt: toRfc3339(new Date(2030, 0, 5, 14, 30).getTime()) },
      },
    ]);
    expect(root.querySelector(".reminder-title")!.textContent).toBe("Call the bank about the card");
  });

  it("keeps the form open with the native side's refusal, and Escape leaves it", async () => {
    await showPage({
      reminders_all: [reminderJson(R1)],
      reminder_edit: () => {
        throw "That reminder is not here any more.";
      },
    });
    click(byText(root, "button", "Edit"));
    const form = await waitFor("the edit form", () => root.querySelector("form.reminder-edit"));
    typeInto(field("Title", form), "Other");
    await settle();
    form.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await waitFor("the refusal", () => form.querySelector(".reminders-error")?.textContent === "That reminder is not here any more.");
    key(field("Title", form), "Escape");
    await waitFor("the form to close", () => root.querySelector("form.reminder-edit") === null);
  });
});

describe("deleting", () => {
  it("asks first", async () => {
    const native = await showPage({ reminders_all: [reminderJson(R1)], reminder_delete: reminderJson(R1, { deletedAt: "2025-02-01T00:00:00Z" }) });
    click(byText(root, "button", "Delete"));
    await settle();
    expect(native.of("reminder_delete")).toHaveLength(0);
    click(byText(root, "button", "Keep"));
    await settle();
    click(byText(root, "button", "Delete"));
    await settle();
    click(byText(root, "button", "Delete it?"));
    await waitFor("the reminder to leave the list", () => root.querySelector(".reminder-item") === null);
    expect(native.of("reminder_delete").map((c) => c.args)).toEqual([{ id: R1 }]);
  });

  it("asks before clearing the completed ones", async () => {
    const native = await showPage({
      reminders_all: [reminderJson(R1, { completedAt: "2025-02-01T00:00:00Z" })],
      reminders_clear_completed: 1,
    });
    click(byText(root, "button", "Clear completed"));
    await settle();
    expect(native.of("reminders_clear_completed")).toHaveLength(0);
    click(byText(root, "button", "Delete 1 reminder?"));
    await settle();
    expect(native.of("reminders_clear_completed")).toHaveLength(1);
  });
});

describe("show-reminder", () => {
  function Window() {
    const shown = useShowReminder(() => {});
    return h(RemindersPage, { show: shown });
  }

  it("brings the reminder the notification named into view, and says so when it is gone", async () => {
    const native = fakeNative({
      reminders_all: [reminderJson(R1, { title: "First" }), reminderJson(R2, { title: "Second" })],
      reminder_prefs: { defaultMinutes: 540, snoozeMinutes: 10 },
    });
    render(h(Window, {}), root);
    await waitFor("the window to listen for show-reminder", () => native.listening("show-reminder"));
    await waitFor("the reminders", () => root.querySelectorAll(".reminder-item").length === 2);

    native.emit("show-reminder", R2);
    const item = await waitFor("the reminder marked", () => root.querySelector(".reminder-item.shown"));
    expect(item.querySelector(".reminder-title")!.textContent).toBe("Second");
    await waitFor("the reminder to take the keyboard", () => document.activeElement === item);

    native.emit("show-reminder", "CCCCCCCC-3333-4333-8333-333333333333");
    await waitFor("the notice", () => root.querySelector(".reminders-notice")?.textContent === "That reminder is not here any more.");
    expect(root.querySelector(".reminder-item.shown")).toBeNull();
  });
});
