import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "../notes/debounce";
import {
  REPEAT_CHOICES,
  addEdit,
  defaultDue,
  describeRule,
  fromLocalInput,
  groupReminders,
  nextAt,
  readReminder,
  readReminders,
  snoozeUntil,
  toLocalInput,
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

export function RemindersPage() {
  const [reminders, setReminders] = useState<Reminder[]>([]);
  const [now, setNow] = useState(() => Date.now());
  const [listError, setListError] = useState("");
  const [itemErrors, setItemErrors] = useState<Record<string, string>>({});
  const [defaultMinutes, setDefaultMinutes] = useState(DEFAULT_MINUTES);

  const refresh = () =>
    invoke("reminders_all").then(
      (reply) => {
        setReminders(readReminders(reply));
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
    // Reminders move from upcoming to due as time passes.
    const tick = setInterval(() => setNow(Date.now()), 30_000);
    return () => {
      gone = true;
      stop?.();
      clearInterval(tick);
    };
  }, []);

  const setItemError = (id: string, message: string) =>
    setItemErrors((errs) => {
      const next = { ...errs };
      if (message) next[id] = message;
      else delete next[id];
      return next;
    });

  const act = (id: string, cmd: string, args: object) =>
    invoke(cmd, { id, ...args }).then(
      (reply) => {
        setItemError(id, "");
        const r = readReminder(reply);
        if (!r) return;
        setReminders((list) =>
          cmd === "reminder_delete" ? list.filter((x) => x.id !== r.id) : list.map((x) => (x.id === r.id ? r : x)),
        );
        setNow(Date.now());
      },
      (err) => setItemError(id, failureText(err)),
    );

  const clearCompleted = () =>
    invoke("reminders_clear_completed").then(
      () => refresh(),
      (err) => setListError(failureText(err)),
    );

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
            <Item key={r.id} reminder={r} error={itemErrors[r.id]} onAct={(cmd, args) => act(r.id, cmd, args)} />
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
      {section("Due", groups.due)}
      {section("Upcoming", groups.upcoming)}
      {section(
        "Completed",
        groups.completed,
        <button type="button" disabled={groups.completed.length === 0} onClick={clearCompleted}>
          Clear completed
        </button>,
      )}
    </section>
  );
}

function Item({
  reminder: r,
  error,
  onAct,
}: {
  reminder: Reminder;
  error?: string;
  onAct: (cmd: string, args: object) => void;
}) {
  const done = r.completedAt !== undefined;
  const at = nextAt(r);
  return (
    <li class={`reminder-item${done ? " done" : ""}`}>
      <input
        type="checkbox"
        aria-label={done ? "Mark as not done" : "Mark as done"}
        checked={done}
        onChange={() => onAct("reminder_complete", { done: !done })}
      />
      <div class="reminder-main">
        <span class="reminder-title">{r.title || "Untitled reminder"}</span>
        <span class="reminder-meta">
          {done
            ? `Done ${formatTime(r.completedAt)}`
            : [at && (r.snoozedUntil ? `Snoozed until ${formatTime(at)}` : formatTime(at)), describeRule(r.repeatRule)]
                .filter(Boolean)
                .join(" · ")}
        </span>
        {r.notes && <span class="reminder-notes">{r.notes}</span>}
        {error && (
          <span class="reminders-error" role="alert">
            {error}
          </span>
        )}
      </div>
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
        <button type="button" class="danger" onClick={() => onAct("reminder_delete", {})}>
          Delete
        </button>
      </div>
    </li>
  );
}

function AddForm({ defaultMinutes, onAdded }: { defaultMinutes: number; onAdded: (r: Reminder) => void }) {
  const [title, setTitle] = useState("");
  const [due, setDue] = useState<string | undefined>();
  const [repeat, setRepeat] = useState<RepeatForm>({ kind: "none", days: 2 });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  // Until the user picks a time, the field shows the preferred time of day.
  const dueValue = due ?? toLocalInput(defaultDue(Date.now(), defaultMinutes));

  const submit = (e: Event) => {
    e.preventDefault();
    if (title.trim() === "") {
      setError("A reminder needs a title.");
      return;
    }
    const dueAt = dueValue === "" ? undefined : fromLocalInput(dueValue);
    if (dueValue !== "" && !dueAt) {
      setError("That is not a time.");
      return;
    }
    setBusy(true);
    invoke("reminder_add", { edit: addEdit(title, dueAt, repeat) })
      .then(
        (reply) => {
          const r = readReminder(reply);
          if (r) onAdded(r);
          setTitle("");
          setDue(undefined);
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
        value={title}
        onInput={(e) => setTitle(e.currentTarget.value)}
      />
      <input
        type="datetime-local"
        aria-label="Due"
        value={dueValue}
        onInput={(e) => setDue(e.currentTarget.value)}
      />
      <select
        aria-label="Repeat"
        value={repeat.kind}
        disabled={dueValue === ""}
        onChange={(e) => setRepeat({ ...repeat, kind: e.currentTarget.value as RepeatKind })}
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
            onInput={(e) => setRepeat({ ...repeat, days: e.currentTarget.valueAsNumber })}
          />{" "}
          days
        </label>
      )}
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
