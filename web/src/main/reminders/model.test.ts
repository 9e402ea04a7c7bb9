import { describe, expect, it } from "vitest";
import {
  addEdit,
  defaultDue,
  describeRule,
  formFromRule,
  fromLocalInput,
  groupReminders,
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
    [{ kind: "yearly" }, "daily"],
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
