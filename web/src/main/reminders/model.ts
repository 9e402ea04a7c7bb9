// The reminders page's logic: reply reading, the three lists, repeat rules
// between the form and the native side's JSON, and times between the
// date-time field and the native side's RFC 3339 text.

export interface RepeatRule {
  kind: string;
  interval?: number;
}

export interface Reminder {
  id: string;
  title: string;
  notes: string;
  dueAt?: string;
  repeatRule?: RepeatRule;
  priority: number;
  list?: string;
  snoozedUntil?: string;
  completedAt?: string;
  lastCompletedAt?: string;
  createdAt: string;
  updatedAt: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const opt = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

function readRule(v: unknown): RepeatRule | undefined {
  if (!isObject(v) || typeof v.kind !== "string") return undefined;
  return typeof v.interval === "number" ? { kind: v.kind, interval: v.interval } : { kind: v.kind };
}

export function readReminder(v: unknown): Reminder | undefined {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return undefined;
  return {
    id: v.id,
    title: text(v.title),
    notes: text(v.notes),
    dueAt: opt(v.dueAt),
    repeatRule: readRule(v.repeatRule),
    priority: typeof v.priority === "number" ? v.priority : 0,
    list: opt(v.list),
    snoozedUntil: opt(v.snoozedUntil),
    completedAt: opt(v.completedAt),
    lastCompletedAt: opt(v.lastCompletedAt),
    createdAt: text(v.createdAt),
    updatedAt: text(v.updatedAt),
  };
}

/** The "reminders_all" reply; tombstones never come, but one that did would be left out. */
export function readReminders(reply: unknown): Reminder[] {
  return (Array.isArray(reply) ? reply : [])
    .filter((v) => !(isObject(v) && typeof v.deletedAt === "string"))
    .map(readReminder)
    .filter((r): r is Reminder => r !== undefined);
}

/** When an open reminder is next due: a snooze stands in for the due time. */
export function nextAt(r: Pick<Reminder, "dueAt" | "snoozedUntil">): string | undefined {
  return r.snoozedUntil ?? r.dueAt;
}

const ms = (t: string | undefined) => (t === undefined ? NaN : Date.parse(t));

export interface Groups {
  due: Reminder[];
  upcoming: Reminder[];
  completed: Reminder[];
}

/**
 * Splits the reminders: due (open, time reached), upcoming (open, later or
 * without a time) and completed. Due and upcoming run soonest first, with
 * the timeless ones last in the order made; completed runs latest first.
 */
export function groupReminders(list: readonly Reminder[], now: number): Groups {
  const groups: Groups = { due: [], upcoming: [], completed: [] };
  for (const r of list) {
    if (r.completedAt !== undefined) groups.completed.push(r);
    else if (ms(nextAt(r)) <= now) groups.due.push(r);
    else groups.upcoming.push(r);
  }
  const byTime = (a: Reminder, b: Reminder) => {
    const ta = ms(nextAt(a));
    const tb = ms(nextAt(b));
    if (Number.isNaN(ta) || Number.isNaN(tb)) {
      if (Number.isNaN(ta) !== Number.isNaN(tb)) return Number.isNaN(ta) ? 1 : -1;
      return a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;
    }
    return ta - tb;
  };
  groups.due.sort(byTime);
  groups.upcoming.sort(byTime);
  groups.completed.sort((a, b) => ms(b.completedAt) - ms(a.completedAt));
  return groups;
}

/** The next moment an open reminder falls due after `now`, when one does (the lists change then). */
export function nextDueChange(list: readonly Reminder[], now: number): number | undefined {
  let next: number | undefined;
  for (const r of list) {
    if (r.completedAt !== undefined) continue;
    const t = ms(nextAt(r));
    if (t > now && (next === undefined || t < next)) next = t;
  }
  return next;
}

export type RepeatKind = "none" | "daily" | "weekdays" | "weekly" | "monthly" | "yearly" | "everyNDays";

export const REPEAT_CHOICES: { kind: RepeatKind; label: string }[] = [
  { kind: "none", label: "Does not repeat" },
  { kind: "daily", label: "Every day" },
  { kind: "weekdays", label: "Every weekday" },
  { kind: "weekly", label: "Every week" },
  { kind: "monthly", label: "Every month" },
  { kind: "yearly", label: "Every year" },
  { kind: "everyNDays", label: "Every N days" },
];

export interface RepeatForm {
  kind: RepeatKind;
  /** Only used by "everyNDays". */
  days: number;
}

/** The repeatRule of an Edit: null for none, "everyNDays" with its days held to 1–365. */
export function ruleFromForm(form: RepeatForm): RepeatRule | null {
  if (form.kind === "none") return null;
  if (form.kind !== "everyNDays") return { kind: form.kind };
  const days = Number.isFinite(form.days) ? Math.min(365, Math.max(1, Math.round(form.days))) : 1;
  return { kind: "everyNDays", interval: days };
}

/** The form for a stored rule; kinds the form has no choice for show as daily, as the native side treats them. */
export function formFromRule(rule: RepeatRule | undefined): RepeatForm {
  if (!rule) return { kind: "none", days: 2 };
  const known = REPEAT_CHOICES.some((c) => c.kind === rule.kind && c.kind !== "none");
  if (rule.kind === "everyNDays") return { kind: "everyNDays", days: Math.max(1, rule.interval ?? 1) };
  return { kind: known ? (rule.kind as RepeatKind) : "daily", days: 2 };
}

export function describeRule(rule: RepeatRule | undefined): string {
  if (!rule) return "";
  switch (rule.kind) {
    case "daily":
      return "Every day";
    case "weekdays":
      return "Every weekday";
    case "weekly":
      return "Every week";
    case "monthly":
      return "Every month";
    case "yearly":
      return "Every year";
    case "everyNDays": {
      const n = Math.max(1, rule.interval ?? 1);
      return n === 1 ? "Every day" : `Every ${n} days`;
    }
    default:
      return "Repeats";
  }
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A moment as RFC 3339 in UTC with whole seconds, the form the native side writes. */
export function toRfc3339(t: number): string {
  return new Date(Math.floor(t / 1000) * 1000).toISOString().replace(".000Z", "Z");
}

/** The value of a date-time field ("2025-01-31T09:05", local time) as RFC 3339, or nothing when it is not one. */
export function fromLocalInput(value: string): string | undefined {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value);
  if (!m) return undefined;
  const [y, mo, d, h, mi] = m.slice(1).map(Number);
  const date = new Date(y, mo - 1, d, h, mi);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return undefined;
  return toRfc3339(date.getTime());
}

/** A moment as the value of a date-time field, in local time. */
export function toLocalInput(t: number): string {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/**
 * The due time a new reminder starts with: today at the preferred time of
 * day (minutes after midnight), or tomorrow when that has passed.
 */
export function defaultDue(now: number, minutesOfDay: number): number {
  const d = new Date(now);
  const at = new Date(d.getFullYear(), d.getMonth(), d.getDate(), Math.floor(minutesOfDay / 60), minutesOfDay % 60);
  if (at.getTime() <= now) at.setDate(at.getDate() + 1);
  return at.getTime();
}

/** The time a snooze of so many minutes from now ends. */
export function snoozeUntil(now: number, minutes: number): string {
  return toRfc3339(now + minutes * 60_000);
}

/** The "edit" of "reminder_add". */
export function addEdit(title: string, due: string | undefined, repeat: RepeatForm): Record<string, unknown> {
  const edit: Record<string, unknown> = { title: title.trim() };
  if (due) edit.dueAt = due;
  const rule = ruleFromForm(repeat);
  // A repeat rule without a due time has nothing to repeat from.
  if (rule && due) edit.repeatRule = rule;
  return edit;
}

// ---- The due date and time as typed ----------------------------------------
// Two plain fields rather than the browser's date-time control: that one
// cannot be typed into everywhere, and here a time is often quicker typed
// ("930", "9:30", "9.30 pm") than picked.

/** A date typed as "2025-01-31", "2025/1/31" or the eight digits "20250131"; local midnight, or nothing. */
export function parseDateText(text: string): { y: number; m: number; d: number } | undefined {
  const t = text.trim();
  const m = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})$/.exec(t) ?? /^(\d{4})(\d{2})(\d{2})$/.exec(t);
  if (!m) return undefined;
  const [y, mo, d] = m.slice(1).map(Number);
  const date = new Date(y, mo - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== mo - 1 || date.getDate() !== d) return undefined;
  return { y, m: mo, d };
}

/** A time of day typed as "9", "930", "0930", "9:30", "09.30", "9pm" or "9:30 am"; minutes after midnight, or nothing. */
export function parseTimeText(text: string): number | undefined {
  const t = text.trim().toLowerCase().replace(/\s+/g, "");
  const m = /^(\d{1,2})(?:[:.h]?(\d{2}))?(am|pm|a|p)?$/.exec(t);
  if (!m) return undefined;
  let h = Number(m[1]);
  const min = m[2] === undefined ? 0 : Number(m[2]);
  const half = m[3]?.[0];
  if (half) {
    if (h < 1 || h > 12) return undefined;
    h = (h % 12) + (half === "p" ? 12 : 0);
  }
  if (h > 23 || min > 59) return undefined;
  return h * 60 + min;
}

export const dateText = (t: number): string => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

export const timeText = (t: number): string => {
  const d = new Date(t);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
};

/**
 * The due time of the two fields as RFC 3339: none when both are empty; a
 * date alone is at the preferred time of day; a time alone is its next
 * coming (today, or tomorrow when it has passed). An error names the field
 * that does not read.
 */
export function dueFromFields(
  date: string,
  time: string,
  now: number,
  defaultMinutes: number,
): { dueAt?: string; error?: string } {
  const hasDate = date.trim() !== "";
  const hasTime = time.trim() !== "";
  if (!hasDate && !hasTime) return {};
  const minutes = hasTime ? parseTimeText(time) : defaultMinutes;
  if (minutes === undefined) return { error: "That is not a time." };
  if (!hasDate) return { dueAt: toRfc3339(defaultDue(now, minutes)) };
  const day = parseDateText(date);
  if (!day) return { error: "That is not a date." };
  return { dueAt: toRfc3339(new Date(day.y, day.m - 1, day.d, Math.floor(minutes / 60), minutes % 60).getTime()) };
}

// ---- Editing ----------------------------------------------------------------

export interface EditForm {
  title: string;
  notes: string;
  date: string;
  time: string;
  repeat: RepeatForm;
  priority: number;
  list: string;
}

export const PRIORITIES = [
  { value: 0, label: "No priority" },
  { value: 1, label: "Low" },
  { value: 2, label: "Medium" },
  { value: 3, label: "High" },
];

/** The edit form of a stored reminder. */
export function formOf(r: Reminder): EditForm {
  const due = r.dueAt === undefined ? NaN : Date.parse(r.dueAt);
  return {
    title: r.title,
    notes: r.notes,
    date: Number.isNaN(due) ? "" : dateText(due),
    time: Number.isNaN(due) ? "" : timeText(due),
    repeat: formFromRule(r.repeatRule),
    priority: Math.min(3, Math.max(0, r.priority)),
    list: r.list ?? "",
  };
}

const sameRule = (a: RepeatRule | null, b: RepeatRule | undefined) =>
  (a === null && b === undefined) || (a !== null && b !== undefined && a.kind === b.kind && (a.interval ?? 1) === (b.interval ?? 1));

/**
 * The "edit" of "reminder_edit": only what the form changed, so a stored
 * value the form cannot show (a rule of another kind, a due time with
 * seconds) stays as it is. A due time that does not read is an error.
 */
export function editFromForm(
  r: Reminder,
  form: EditForm,
  now: number,
  defaultMinutes: number,
): { edit?: Record<string, unknown>; error?: string } {
  const before = formOf(r);
  const edit: Record<string, unknown> = {};
  if (form.title.trim() !== r.title) edit.title = form.title.trim();
  if (form.notes !== r.notes) edit.notes = form.notes;
  let due = r.dueAt;
  if (form.date.trim() !== before.date || form.time.trim() !== before.time) {
    const read = dueFromFields(form.date, form.time, now, defaultMinutes);
    if (read.error) return { error: read.error };
    due = read.dueAt;
    edit.dueAt = due ?? null;
  }
  const rule = due ? ruleFromForm(form.repeat) : null;
  const formChangedRule = form.repeat.kind !== before.repeat.kind || (form.repeat.kind === "everyNDays" && form.repeat.days !== before.repeat.days);
  if ((formChangedRule || !due) && !sameRule(rule, r.repeatRule)) edit.repeatRule = rule;
  if (form.priority !== r.priority) edit.priority = form.priority;
  const list = form.list.trim();
  if (list !== (r.list ?? "")) edit.list = list === "" ? null : list;
  return { edit };
}
