import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "../notes/debounce";
import {
  PRIORITIES,
  REPEAT_CHOICES,
  addEdit,
  dateText,
  defaultDue,
  describeRule,
  dueFromFields,
  editFromForm,
  formOf,
  groupReminders,
  nextDueChange,
  nextAt,
  readReminder,
  readReminders,
  snoozeUntil,
  timeText,
  type EditForm,
  type Reminder,
  type RepeatForm,
  type RepeatKind,
} from "./model";
import "./reminders.css";

const DEFAULT_MINUTES = 9 * 60;

function formatTime(t: string | undefined): string {
  if (!t) return "";
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

const sameId = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export interface RemindersPageProps {
  /** A reminder to bring into view (a notification's "Open"); each new tick shows it again. */
  show?: { id: string; tick: number };
}

export function RemindersPage({ show }: RemindersPageProps) {
  const [reminders, setReminders] = useState<Reminder[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [shown, setShown] = useState<string | undefined>();
  const [confirmClear, setConfirmClear] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const [listError, setListError] = useState("");
  const [itemErrors, setItemErrors] = useState<Record<string, string>>({});
  const [defaultMinutes, setDefaultMinutes] = useState(DEFAULT_MINUTES);

  const refresh = () =>
    invoke("reminders_all").then(
      (reply) => {
        setReminders(readReminders(reply));
        setLoaded(true);
        setNow(Date.now());
        setListError("");
      },
      (err) => setListError(failureText(err)),
    );

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    refresh();
    invoke<unknown>("reminder_prefs").then(
      (p) => {
        const m = (p as { defaultMinutes?: unknown } | null)?.defaultMinutes;
        if (!gone && typeof m === "number" && m >= 0 && m < 1440) setDefaultMinutes(m);
      },
      () => {},
    );
    listen<unknown>("reminders-changed", () => !gone && refresh()).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (err) => console.error("reminders: cannot listen for changes", err),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  // A reminder moves from upcoming to due when its time comes: a timer for the next one.
  useEffect(() => {
    const next = nextDueChange(reminders, now);
    if (next === undefined) return;
    // Timers take at most 2^31 - 1 ms; a later one is set again when this one fires.
    const timer = setTimeout(() => setNow(Date.now()), Math.min(next - now + 1, 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [reminders, now]);

  const setItemError = (id: string, message: string) =>
    setItemErrors((errs) => {
      const next = { ...errs };
      if (message) next[id] = message;
      else delete next[id];
      return next;
    });

  // Settles with true when the command went through.
  const act = (id: string, cmd: string, args: object): Promise<boolean> =>
    invoke(cmd, { id, ...args }).then(
      (reply) => {
        setItemError(id, "");
        const r = readReminder(reply);
        if (!r) return true;
        setReminders((list) =>
          cmd === "reminder_delete" ? list.filter((x) => x.id !== r.id) : list.map((x) => (x.id === r.id ? r : x)),
        );
        setNow(Date.now());
        return true;
      },
      (err) => {
        setItemError(id, failureText(err));
        return false;
      },
    );

  const clearCompleted = () => {
    setConfirmClear(false);
    invoke("reminders_clear_completed").then(
      () => refresh(),
      (err) => setListError(failureText(err)),
    );
  };

  // The reminder a notification asked for: marked, and scrolled to once the list holds it.
  useEffect(() => {
    if (show) setShown(show.id);
  }, [show?.tick]);
  const shownHere = shown !== undefined && reminders.some((r) => sameId(r.id, shown));
  useEffect(() => {
    if (!shownHere) return;
    const el = document.getElementById(`reminder-${shown!.toUpperCase()}`);
    el?.scrollIntoView?.({ block: "center" });
    el?.focus({ preventScroll: true });
  }, [shown, shownHere, show?.tick]);

  const groups = groupReminders(reminders, now);

  const section = (label: string, list: Reminder[], extra?: ComponentChildren) => (
    <section class="reminder-group" aria-label={label}>
      <header class="reminder-group-head">
        <h2>
          {label} <span class="reminder-count">{list.length}</span>
        </h2>
        {extra}
      </header>
      {list.length === 0 ? (
        <p class="view-empty">Nothing here.</p>
      ) : (
        <ul>
          {list.map((r) => (
            <Item
              key={r.id}
              reminder={r}
              shown={shown !== undefined && sameId(r.id, shown)}
              defaultMinutes={defaultMinutes}
              error={itemErrors[r.id]}
              onAct={(cmd, args) => act(r.id, cmd, args)}
            />
          ))}
        </ul>
      )}
    </section>
  );

  return (
    <section class="view reminders-page">
      <h1 class="view-title">Reminders</h1>
      <AddForm
        defaultMinutes={defaultMinutes}
        onAdded={(r) => {
          setReminders((list) => [...list, r]);
          setNow(Date.now());
        }}
      />
      {listError && (
        <p class="reminders-error" role="alert">
          {listError}
        </p>
      )}
      {loaded && shown !== undefined && !shownHere && (
        <p class="reminders-notice" role="status">
          That reminder is not here any more.
        </p>
      )}
      {section("Due", groups.due)}
      {section("Upcoming", groups.upcoming)}
      {section(
        "Completed",
        groups.completed,
        confirmClear ? (
          <span class="reminder-confirm">
            <button type="button" class="danger" onClick={clearCompleted}>
              Delete {groups.completed.length === 1 ? "1 reminder" : `${groups.completed.length} reminders`}?
            </button>
            <button type="button" onClick={() => setConfirmClear(false)}>
              Keep
            </button>
          </span>
        ) : (
          <button type="button" disabled={groups.completed.length === 0} onClick={() => setConfirmClear(true)}>
            Clear completed
          </button>
        ),
      )}
    </section>
  );
}

function Item({
  reminder: r,
  shown,
  defaultMinutes,
  error,
  onAct,
}: {
  reminder: Reminder;
  shown: boolean;
  defaultMinutes: number;
  error?: string;
  onAct: (cmd: string, args: object) => Promise<unknown>;
}) {
  const [editing, setEditing] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const done = r.completedAt !== undefined;
  const at = nextAt(r);
  return (
    <li
      id={`reminder-${r.id.toUpperCase()}`}
      tabIndex={-1}
      class={`reminder-item${done ? " done" : ""}${shown ? " shown" : ""}`}
      aria-current={shown ? "true" : undefined}
    >
      <input
        type="checkbox"
        aria-label={done ? "Mark as not done" : "Mark as done"}
        checked={done}
        onChange={() => onAct("reminder_complete", { done: !done })}
      />
      {editing ? (
        <EditItem reminder={r} defaultMinutes={defaultMinutes} failure={error} onDone={() => setEditing(false)} onAct={onAct} />
      ) : (
        <div class="reminder-main">
          <span class="reminder-title" dir="auto">
            {r.priority > 0 && <span class="reminder-priority">{"!".repeat(Math.min(3, r.priority))} </span>}
            {r.title || "Untitled reminder"}
          </span>
          <span class="reminder-meta">
            {done
              ? `Done ${formatTime(r.completedAt)}`
              : [at && (r.snoozedUntil ? `Snoozed until ${formatTime(at)}` : formatTime(at)), describeRule(r.repeatRule), r.list]
                  .filter(Boolean)
                  .join(" · ")}
          </span>
          {r.notes && (
            <span class="reminder-notes" dir="auto">
              {r.notes}
            </span>
          )}
          {error && (
            <span class="reminders-error" role="alert">
              {error}
            </span>
          )}
        </div>
      )}
      {!editing && (
        <div class="reminder-actions">
          {!done && (
            <>
              <button type="button" onClick={() => onAct("reminder_snooze", { until: snoozeUntil(Date.now(), 10) })}>
                +10 min
              </button>
              <button type="button" onClick={() => onAct("reminder_snooze", { until: snoozeUntil(Date.now(), 60) })}>
                +1 hour
              </button>
            </>
          )}
          <button type="button" onClick={() => setEditing(true)}>
            Edit
          </button>
          {confirmDelete ? (
            <>
              <button type="button" class="danger" onClick={() => onAct("reminder_delete", {})}>
                Delete it?
              </button>
              <button type="button" onClick={() => setConfirmDelete(false)}>
                Keep
              </button>
            </>
          ) : (
            <button type="button" class="danger" onClick={() => setConfirmDelete(true)}>
              Delete
            </button>
          )}
        </div>
      )}
    </li>
  );
}

/** The date and time of a reminder as two fields that take typed text. */
function DueFields({
  date,
  time,
  onDate,
  onTime,
}: {
  date: string;
  time: string;
  onDate: (v: string) => void;
  onTime: (v: string) => void;
}) {
  return (
    <span class="reminder-due">
      <input
        class="reminder-date"
        aria-label="Date"
        placeholder="YYYY-MM-DD"
        inputMode="numeric"
        autoComplete="off"
        value={date}
        onInput={(e) => onDate(e.currentTarget.value)}
      />
      <input
        class="reminder-time"
        aria-label="Time"
        placeholder="HH:MM"
        inputMode="numeric"
        autoComplete="off"
        value={time}
        onInput={(e) => onTime(e.currentTarget.value)}
      />
    </span>
  );
}

function RepeatFields({ repeat, disabled, onChange }: { repeat: RepeatForm; disabled: boolean; onChange: (r: RepeatForm) => void }) {
  return (
    <>
      <select
        aria-label="Repeat"
        value={repeat.kind}
        disabled={disabled}
        onChange={(e) => onChange({ ...repeat, kind: e.currentTarget.value as RepeatKind })}
      >
        {REPEAT_CHOICES.map((c) => (
          <option value={c.kind}>{c.label}</option>
        ))}
      </select>
      {repeat.kind === "everyNDays" && (
        <label class="reminder-days">
          every{" "}
          <input
            type="number"
            min={1}
            max={365}
            value={repeat.days}
            onInput={(e) => onChange({ ...repeat, days: e.currentTarget.valueAsNumber })}
          />{" "}
          days
        </label>
      )}
    </>
  );
}

function EditItem({
  reminder: r,
  defaultMinutes,
  failure,
  onDone,
  onAct,
}: {
  reminder: Reminder;
  defaultMinutes: number;
  /** The native side's answer to the last try, when it failed. */
  failure?: string;
  onDone: () => void;
  onAct: (cmd: string, args: object) => Promise<unknown>;
}) {
  const [form, setForm] = useState<EditForm>(() => formOf(r));
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const titleBox = useRef<HTMLInputElement>(null);
  useEffect(() => titleBox.current?.focus(), []);
  const set = (part: Partial<EditForm>) => setForm((f) => ({ ...f, ...part }));

  const submit = (e: Event) => {
    e.preventDefault();
    const { edit, error: bad } = editFromForm(r, form, Date.now(), defaultMinutes);
    if (!edit) {
      setError(bad ?? "");
      return;
    }
    setError("");
    setBusy(true);
    onAct("reminder_edit", { edit }).then((ok) => {
      setBusy(false);
      if (ok) onDone();
    });
  };

  const noDue = form.date.trim() === "" && form.time.trim() === "";
  return (
    <form
      class="reminder-edit"
      onSubmit={submit}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          onDone();
        }
      }}
    >
      <input ref={titleBox} class="reminder-edit-title" aria-label="Title" dir="auto" value={form.title} onInput={(e) => set({ title: e.currentTarget.value })} />
      <textarea
        aria-label="Notes"
        placeholder="Notes"
        dir="auto"
        rows={2}
        value={form.notes}
        onInput={(e) => set({ notes: e.currentTarget.value })}
      />
      <div class="reminder-edit-row">
        <DueFields date={form.date} time={form.time} onDate={(date) => set({ date })} onTime={(time) => set({ time })} />
        <RepeatFields repeat={form.repeat} disabled={noDue} onChange={(repeat) => set({ repeat })} />
      </div>
      <div class="reminder-edit-row">
        <select aria-label="Priority" value={String(form.priority)} onChange={(e) => set({ priority: Number(e.currentTarget.value) })}>
          {PRIORITIES.map((p) => (
            <option value={String(p.value)}>{p.label}</option>
          ))}
        </select>
        <input aria-label="List" placeholder="List" dir="auto" value={form.list} onInput={(e) => set({ list: e.currentTarget.value })} />
        <button type="submit" disabled={busy}>
          Save
        </button>
        <button type="button" onClick={onDone}>
          Cancel
        </button>
      </div>
      {(error || failure) && (
        <p class="reminders-error" role="alert">
          {error || failure}
        </p>
      )}
    </form>
  );
}

function AddForm({ defaultMinutes, onAdded }: { defaultMinutes: number; onAdded: (r: Reminder) => void }) {
  const [title, setTitle] = useState("");
  // Until the user types a time, the fields show the next preferred time of day.
  const [date, setDate] = useState<string | undefined>();
  const [time, setTime] = useState<string | undefined>();
  const [repeat, setRepeat] = useState<RepeatForm>({ kind: "none", days: 2 });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const suggested = defaultDue(Date.now(), defaultMinutes);
  const dateValue = date ?? dateText(suggested);
  const timeValue = time ?? timeText(suggested);

  const submit = (e: Event) => {
    e.preventDefault();
    if (title.trim() === "") {
      setError("A reminder needs a title.");
      return;
    }
    const due = dueFromFields(dateValue, timeValue, Date.now(), defaultMinutes);
    if (due.error) {
      setError(due.error);
      return;
    }
    setBusy(true);
    invoke("reminder_add", { edit: addEdit(title, due.dueAt, repeat) })
      .then(
        (reply) => {
          const r = readReminder(reply);
          if (r) onAdded(r);
          setTitle("");
          setDate(undefined);
          setTime(undefined);
          setRepeat({ kind: "none", days: 2 });
          setError("");
        },
        (err) => setError(failureText(err)),
      )
      .finally(() => setBusy(false));
  };

  return (
    <form class="reminder-add" onSubmit={submit}>
      <input
        class="reminder-add-title"
        placeholder="New reminder"
        aria-label="Title"
        dir="auto"
        value={title}
        onInput={(e) => setTitle(e.currentTarget.value)}
      />
      <DueFields date={dateValue} time={timeValue} onDate={setDate} onTime={setTime} />
      <RepeatFields repeat={repeat} disabled={dateValue.trim() === "" && timeValue.trim() === ""} onChange={setRepeat} />
      <button type="submit" disabled={busy}>
        Add
      </button>
      {error && (
        <p class="reminders-error" role="alert">
          {error}
        </p>
      )}
    </form>
  );
}
