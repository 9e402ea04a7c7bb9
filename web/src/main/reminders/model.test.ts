import { describe, expect, it } from "vitest";
import {
  addEdit,
  dueFromFields,
  editFromForm,
  formOf,
  parseDateText,
  parseTimeText,
  defaultDue,
  describeRule,
  formFromRule,
  fromLocalInput,
  groupReminders,
  nextDueChange,
  readReminders,
  ruleFromForm,
  snoozeUntil,
  toLocalInput,
  toRfc3339,
  type Reminder,
} from "./model";

const NOW = Date.parse("2025-06-10T12:00:00Z");

function rem(id: string, extra: Partial<Reminder> = {}): Reminder {
  return { id, title: id, notes: "", priority: 0, createdAt: "2025-01-01T00:00:00Z", updatedAt: "2025-01-01T00:00:00Z", ...extra };
}

describe("readReminders", () => {
  it("reads replies, keeping the repeat rule and leaving out tombstones and entries without id", () => {
    const list = readReminders([
      { id: "A", title: "t", dueAt: "2025-01-01T00:00:00Z", repeatRule: { kind: "everyNDays", interval: 3 }, priority: 2 },
      { id: "B", deletedAt: "2025-01-01T00:00:00Z" },
      { title: "no id" },
    ]);
    expect(list.map((r) => r.id)).toEqual(["A"]);
    expect(list[0]).toMatchObject({ repeatRule: { kind: "everyNDays", interval: 3 }, priority: 2, notes: "" });
  });
});

describe("groupReminders", () => {
  it("splits into due, upcoming and completed, each in its order", () => {
    const list = [
      rem("later", { dueAt: "2025-06-11T09:00:00Z" }),
      rem("noTime2", { createdAt: "2025-02-01T00:00:00Z" }),
      rem("overdue", { dueAt: "2025-06-09T09:00:00Z" }),
      rem("dueNow", { dueAt: "2025-06-10T12:00:00Z" }),
      rem("snoozedAway", { dueAt: "2025-06-10T08:00:00Z", snoozedUntil: "2025-06-10T13:00:00Z" }),
      rem("noTime1", { createdAt: "2025-01-15T00:00:00Z" }),
      rem("doneEarly", { completedAt: "2025-06-01T00:00:00Z", dueAt: "2025-06-09T00:00:00Z" }),
      rem("doneLate", { completedAt: "2025-06-05T00:00:00Z" }),
    ];
    const g = groupReminders(list, NOW);
    expect(g.due.map((r) => r.id)).toEqual(["overdue", "dueNow"]);
    expect(g.upcoming.map((r) => r.id)).toEqual(["snoozedAway", "later", "noTime1", "noTime2"]);
    expect(g.completed.map((r) => r.id)).toEqual(["doneLate", "doneEarly"]);
  });
});

describe("nextDueChange", () => {
  it("is the soonest future due time of an open reminder, a snooze standing in for it", () => {
    const list = [
      rem("past", { dueAt: "2025-06-10T11:00:00Z" }),
      rem("done", { dueAt: "2025-06-10T12:01:00Z", completedAt: "2025-06-01T00:00:00Z" }),
      rem("snoozed", { dueAt: "2025-06-10T11:00:00Z", snoozedUntil: "2025-06-10T12:05:00Z" }),
      rem("later", { dueAt: "2025-06-10T12:10:00Z" }),
      rem("noTime"),
    ];
    expect(nextDueChange(list, NOW)).toBe(Date.parse("2025-06-10T12:05:00Z"));
    expect(nextDueChange([rem("past", { dueAt: "2025-06-10T11:00:00Z" }), rem("noTime")], NOW)).toBeUndefined();
  });
});

describe("repeat rules", () => {
  it.each([
    [{ kind: "none", days: 5 }, null],
    [{ kind: "daily", days: 5 }, { kind: "daily" }],
    [{ kind: "weekdays", days: 5 }, { kind: "weekdays" }],
    [{ kind: "everyNDays", days: 3 }, { kind: "everyNDays", interval: 3 }],
    [{ kind: "everyNDays", days: 0 }, { kind: "everyNDays", interval: 1 }],
    [{ kind: "everyNDays", days: 1000 }, { kind: "everyNDays", interval: 365 }],
    [{ kind: "everyNDays", days: NaN }, { kind: "everyNDays", interval: 1 }],
  ] as const)("form %j gives %j", (form, rule) => {
    expect(ruleFromForm(form)).toEqual(rule);
  });

  it.each([
    [undefined, "none"],
    [{ kind: "weekly" }, "weekly"],
    [{ kind: "everyNDays", interval: 4 }, "everyNDays"],
    [{ kind: "yearly" }, "yearly"],
    [{ kind: "hourly" }, "daily"],
    [{ kind: "Weekly" }, "daily"],
  ])("rule %j shows as %s", (rule, kind) => {
    expect(formFromRule(rule).kind).toBe(kind);
  });

  it("round-trips every-N-days through the form", () => {
    const rule = { kind: "everyNDays", interval: 9 };
    expect(ruleFromForm(formFromRule(rule))).toEqual(rule);
  });

  it.each([
    [{ kind: "everyNDays", interval: 3 }, "Every 3 days"],
    [{ kind: "everyNDays" }, "Every day"],
    [{ kind: "monthly" }, "Every month"],
    [undefined, ""],
  ])("describes %j as %s", (rule, text) => expect(describeRule(rule)).toBe(text));
});

describe("times", () => {
  it("writes whole seconds in UTC", () => {
    expect(toRfc3339(Date.parse("2025-01-31T09:05:00.750Z"))).toBe("2025-01-31T09:05:00Z");
    expect(snoozeUntil(NOW, 10)).toBe("2025-06-10T12:10:00Z");
    expect(snoozeUntil(NOW, 60)).toBe("2025-06-10T13:00:00Z");
  });

  it("reads a date-time field in local time and back", () => {
    const rfc = fromLocalInput("2025-03-04T07:30");
    expect(rfc).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00Z$/);
    expect(Date.parse(rfc!)).toBe(new Date(2025, 2, 4, 7, 30).getTime());
    expect(toLocalInput(Date.parse(rfc!))).toBe("2025-03-04T07:30");
  });

  it.each(["", "2025-02-30T10:00", "2025-01-01 10:00", "tomorrow"])("refuses %j", (v) => {
    expect(fromLocalInput(v)).toBeUndefined();
  });

  it("starts a new reminder at the preferred time today, or tomorrow once it has passed", () => {
    const morning = new Date(2025, 5, 10, 8, 0).getTime();
    expect(defaultDue(morning, 540)).toBe(new Date(2025, 5, 10, 9, 0).getTime());
    const nine = new Date(2025, 5, 10, 9, 0).getTime();
    expect(defaultDue(nine, 540)).toBe(new Date(2025, 5, 11, 9, 0).getTime());
  });
});

describe("addEdit", () => {
  it("trims the title and sends the rule only with a due time", () => {
    const due = "2025-06-11T09:00:00Z";
    expect(addEdit("  Call  ", due, { kind: "everyNDays", days: 2 })).toEqual({
      title: "Call",
      dueAt: due,
      repeatRule: { kind: "everyNDays", interval: 2 },
    });
    expect(addEdit("Call", undefined, { kind: "daily", days: 2 })).toEqual({ title: "Call" });
    expect(addEdit("Call", due, { kind: "none", days: 2 })).toEqual({ title: "Call", dueAt: due });
  });
});

describe("typed dates and times", () => {
  it.each([
    ["9", 540],
    ["930", 570],
    ["0930", 570],
    ["9:30", 570],
    ["09.30", 570],
    ["21:05", 1265],
    ["9pm", 1260],
    ["9:30 am", 570],
    ["12 am", 0],
    ["12pm", 720],
    ["0:00", 0],
    ["23:59", 1439],
  ])("reads the time %j as %i minutes", (text, minutes) => {
    expect(parseTimeText(text)).toBe(minutes);
  });

  it.each(["", "24:00", "9:60", "13pm", "0am", "12345", "nine", "9:3"])("refuses the time %j", (text) => {
    expect(parseTimeText(text)).toBeUndefined();
  });

  it.each([
    ["2025-01-31", { y: 2025, m: 1, d: 31 }],
    ["20250131", { y: 2025, m: 1, d: 31 }],
    ["2025/1/5", { y: 2025, m: 1, d: 5 }],
    [" 2024-02-29 ", { y: 2024, m: 2, d: 29 }],
  ])("reads the date %j", (text, day) => {
    expect(parseDateText(text)).toEqual(day);
  });

  it.each(["2025-02-29", "2025-13-01", "31.01.2025", "202501", "tomorrow"])("refuses the date %j", (text) => {
    expect(parseDateText(text)).toBeUndefined();
  });

  it("gives no due time for two empty fields, the preferred time for a date alone, the next coming for a time alone", () => {
    const now = new Date(2025, 5, 10, 12, 0).getTime();
    expect(dueFromFields("", " ", now, 540)).toEqual({});
    expect(dueFromFields("2025-06-20", "", now, 540)).toEqual({ dueAt: toRfc3339(new Date(2025, 5, 20, 9, 0).getTime()) });
    expect(dueFromFields("", "930", now, 540)).toEqual({ dueAt: toRfc3339(new Date(2025, 5, 11, 9, 30).getTime()) });
    expect(dueFromFields("", "18:15", now, 540)).toEqual({ dueAt: toRfc3339(new Date(2025, 5, 10, 18, 15).getTime()) });
    expect(dueFromFields("2025-06-20", "25:00", now, 540)).toEqual({ error: "That is not a time." });
    expect(dueFromFields("June", "9", now, 540)).toEqual({ error: "That is not a date." });
  });
});

describe("editFromForm", () => {
  const due = new Date(2025, 5, 20, 9, 0).getTime();
  const stored = rem("R", {
    title: "Call",
    notes: "n",
    dueAt: toRfc3339(due),
    repeatRule: { kind: "yearly" },
    priority: 2,
    list: "Home",
  });

  it("sends nothing for an untouched form, so a rule the form cannot show stays", () => {
    expect(editFromForm(stored, formOf(stored), NOW, 540)).toEqual({ edit: {} });
  });

  it("sends only what changed, and clears with null", () => {
    const form = { ...formOf(stored), title: "  Call mum ", time: "1015", priority: 0, list: " " };
    expect(editFromForm(stored, form, NOW, 540)).toEqual({
      edit: { title: "Call mum", dueAt: toRfc3339(new Date(2025, 5, 20, 10, 15).getTime()), priority: 0, list: null },
    });
  });

  it("clears the due time and the rule with it", () => {
    const form = { ...formOf(stored), date: "", time: "" };
    expect(editFromForm(stored, form, NOW, 540)).toEqual({ edit: { dueAt: null, repeatRule: null } });
  });

  it("sends a new rule, and refuses a time that does not read", () => {
    expect(editFromForm(stored, { ...formOf(stored), repeat: { kind: "everyNDays", days: 3 } }, NOW, 540)).toEqual({
      edit: { repeatRule: { kind: "everyNDays", interval: 3 } },
    });
    expect(editFromForm(stored, { ...formOf(stored), time: "99" }, NOW, 540)).toEqual({ error: "That is not a time." });
  });
});
