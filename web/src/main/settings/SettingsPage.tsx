import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { Row, Section, Switch, Unavailable, useCalls, useLoad, type Loaded } from "./controls";
import {
  DOCK_ICONS,
  FONT_MAX,
  FONT_MIN,
  FONT_STYLES,
  minutesOfDay,
  readAutoUpdate,
  readBackups,
  readFont,
  readPlatform,
  readPresence,
  readReminderPrefs,
  sizeText,
  timeOfDay,
  wholeIn,
  type DockIcon,
  type FontStyle,
  type PlatformInfo,
} from "./replies";
import { BUILT } from "./features";
import { ShortcutsSection } from "./ShortcutsSection";
import { TasksSection } from "./TasksSection";
import "./settings.css";
import { autoUpdateRow, readUpdateStatus, shouldPoll, updateStatusLine, type UpdateStatus } from "./updates";

const DOCK_LABELS: Record<DockIcon, string> = {
  always: "Always",
  whileOpen: "While a window is open",
  never: "Never",
};

const FONT_LABELS: Record<FontStyle, string> = {
  system: "System",
  rounded: "Rounded",
  serif: "Serif",
  mono: "Monospaced",
};

/**
 * `showUpdates` grows each time the native side asks for the Updates section (its "Check
 * for Updates…"); the page then brings that section into view.
 */
export function SettingsPage({ showUpdates = 0 }: { showUpdates?: number }) {
  const platform = useLoad(() => invoke("platform_info").then(readPlatform));
  const [changes, setChanges] = useState(0);

  // The native side says when shortcuts or permissions changed; the page then
  // reads them again. Without those events the page still works, only staler.
  useEffect(() => {
    let gone = false;
    const stops: (() => void)[] = [];
    for (const event of ["info-changed", "permissions-changed"]) {
      listen(event, () => {
        platform.reload();
        setChanges((n) => n + 1);
      }).then(
        (stop) => (gone ? stop() : stops.push(stop)),
        () => {},
      );
    }
    return () => {
      gone = true;
      for (const stop of stops.splice(0)) stop();
    };
  }, []);

  return (
    <section class="view settings">
      <h1 class="view-title">Settings</h1>
      <General platform={platform.loaded} setPlatform={platform.set} />
      <ShortcutsSection platform={platform.loaded} reloadPlatform={platform.reload} changes={changes} />
      <EditorFontSection />
      <RemindersSection />
      <TasksSection />
      <BackupsSection />
      <PermissionsSection platform={platform.loaded} reload={platform.reload} />
      <UpdatesSection asked={showUpdates} />
    </section>
  );
}

function General({ platform, setPlatform }: { platform: Loaded<PlatformInfo>; setPlatform: (p: PlatformInfo) => void }) {
  const login = useLoad(() => invoke("login_item").then((v) => (typeof v === "boolean" ? v : null)));
  const presence = useLoad(() => invoke("presence_prefs").then(readPresence));
  const calls = useCalls();

  const flag = (id: "pillOn" | "agentTasksOn", cmd: string, title: string, detail: string) =>
    platform.state === "ready" &&
    (id !== "pillOn" || BUILT.pill) && (
      <Row title={title} detail={detail} error={calls.errors[id]}>
        <Switch
          label={title}
          checked={platform.value[id]}
          disabled={calls.busy[id]}
          onChange={(on) => calls.run(id, () => invoke(cmd, { on }), () => setPlatform({ ...platform.value, [id]: on }))}
        />
      </Row>
    );

  const p = presence.loaded.state === "ready" ? presence.loaded.value : null;
  const setPresence = (id: string, change: Partial<NonNullable<typeof p>>) =>
    p &&
    calls.run(
      id,
      () => invoke("set_presence_prefs", { prefs: { ...p, ...change } }),
      (reply) => {
        const next = readPresence(reply);
        next ? presence.set(next) : presence.reload();
      },
    );

  return (
    <Section title="General">
      {platform.state === "ready" ? (
        <>
          {flag("pillOn", "set_pill_on", "Pill", "The small bar at the top of the screen.")}
          {flag("agentTasksOn", "set_agent_tasks", "Agent tasks", "Typed requests that look like tasks go to the agent.")}
        </>
      ) : (
        <Unavailable loaded={platform} what="the pill and agent settings" />
      )}
      {login.loaded.state === "ready" ? (
        <Row title="Start at login" detail="Open brisklet when you log in." error={calls.errors.login}>
          <Switch
            label="Start at login"
            checked={login.loaded.value}
            disabled={calls.busy.login}
            onChange={(on) =>
              calls.run("login", () => invoke("set_login_item", { on }), (reply) =>
                typeof reply === "boolean" ? login.set(reply) : login.reload(),
              )
            }
          />
        </Row>
      ) : (
        <Unavailable loaded={login.loaded} what="whether brisklet starts at login" />
      )}
      {p ? (
        <>
          <Row title="Taskbar icon" detail="When brisklet shows an icon in the taskbar." error={calls.errors.dock}>
            <select
              class="settings-select"
              aria-label="Taskbar icon"
              value={p.dockIcon}
              disabled={calls.busy.dock}
              onChange={(e) => setPresence("dock", { dockIcon: (e.currentTarget as HTMLSelectElement).value as DockIcon })}
            >
              {DOCK_ICONS.map((d) => (
                <option key={d} value={d}>
                  {DOCK_LABELS[d]}
                </option>
              ))}
            </select>
          </Row>
          {BUILT.trayIcon && (
            <Row title="Tray icon" detail="An icon in the panel's tray with brisklet's menu." error={calls.errors.menuBar}>
              <Switch
                label="Tray icon"
                checked={p.menuBarIcon}
                disabled={calls.busy.menuBar}
                onChange={(on) => setPresence("menuBar", { menuBarIcon: on })}
              />
            </Row>
          )}
          {BUILT.reminderBadge && (
            <Row
              title="Reminder badge"
              detail="The number of reminders that are due, on the tray icon."
              error={calls.errors.badge}
            >
              <Switch
                label="Reminder badge"
                checked={p.reminderBadge}
                disabled={calls.busy.badge}
                onChange={(on) => setPresence("badge", { reminderBadge: on })}
              />
            </Row>
          )}
        </>
      ) : (
        <Unavailable loaded={presence.loaded} what="the icon settings" />
      )}
    </Section>
  );
}

function EditorFontSection() {
  const font = useLoad(() => invoke("editor_font").then(readFont));
  const calls = useCalls();

  // Another window may change the font too.
  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    listen("editor-font", (payload) => {
      const next = readFont(payload);
      if (next) font.set(next);
    }).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  if (font.loaded.state !== "ready")
    return (
      <Section title="Editor font">
        <Unavailable loaded={font.loaded} what="the editor font" />
      </Section>
    );
  const current = font.loaded.value;
  const save = (id: string, change: Partial<typeof current>) =>
    calls.run(
      id,
      () => invoke("set_editor_font", { font: { ...current, ...change } }),
      (reply) => {
        const next = readFont(reply);
        next ? font.set(next) : font.reload();
      },
    );

  return (
    <Section title="Editor font">
      <Row title="Style" detail="The type of your notes." error={calls.errors.style}>
        <select
          class="settings-select"
          aria-label="Font style"
          value={current.style}
          disabled={calls.busy.style}
          onChange={(e) => save("style", { style: (e.currentTarget as HTMLSelectElement).value as FontStyle })}
        >
          {FONT_STYLES.map((s) => (
            <option key={s} value={s}>
              {FONT_LABELS[s]}
            </option>
          ))}
        </select>
      </Row>
      <Row title="Size" detail={`From ${FONT_MIN} to ${FONT_MAX} points.`} error={calls.errors.size}>
        <NumberField
          label="Font size"
          value={current.size}
          min={FONT_MIN}
          max={FONT_MAX}
          disabled={calls.busy.size}
          onCommit={(size) => save("size", { size })}
          onInvalid={(message) => calls.fail("size", message)}
          onValid={() => calls.clear("size")}
        />
      </Row>
    </Section>
  );
}

/** A whole-number field that sends its value when the user leaves it or presses Enter. */
function NumberField(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  disabled?: boolean;
  onCommit: (value: number) => void;
  onInvalid: (message: string) => void;
  onValid: () => void;
}) {
  return (
    <input
      type="number"
      class="settings-number"
      aria-label={props.label}
      min={props.min}
      max={props.max}
      step={1}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => {
        const input = e.currentTarget as HTMLInputElement;
        const value = wholeIn(input.value, props.min, props.max);
        if (value === null) {
          props.onInvalid(`Use a whole number from ${props.min} to ${props.max}.`);
          input.value = String(props.value);
        } else if (value !== props.value) props.onCommit(value);
        else props.onValid();
      }}
    />
  );
}

function RemindersSection() {
  const prefs = useLoad(() => invoke("reminder_prefs").then(readReminderPrefs));
  const calls = useCalls();
  if (prefs.loaded.state !== "ready")
    return (
      <Section title="Reminders">
        <Unavailable loaded={prefs.loaded} what="the reminder settings" />
      </Section>
    );
  const current = prefs.loaded.value;
  const save = (id: string, change: Partial<typeof current>) =>
    calls.run(
      id,
      () => invoke("set_reminder_prefs", { prefs: { ...current, ...change } }),
      (reply) => {
        const next = readReminderPrefs(reply);
        next ? prefs.set(next) : prefs.reload();
      },
    );

  return (
    <Section title="Reminders">
      <Row title="Default time" detail="The time a new reminder starts with." error={calls.errors.time}>
        <input
          type="time"
          class="settings-time"
          aria-label="Default time"
          value={timeOfDay(current.defaultMinutes)}
          disabled={calls.busy.time}
          onChange={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const minutes = minutesOfDay(input.value);
            if (minutes === null) {
              calls.fail("time", "Choose a time of day.");
              input.value = timeOfDay(current.defaultMinutes);
            } else if (minutes !== current.defaultMinutes) save("time", { defaultMinutes: minutes });
            else calls.clear("time");
          }}
        />
      </Row>
      <Row title="Snooze" detail="Minutes a snoozed reminder waits." error={calls.errors.snooze}>
        <NumberField
          label="Snooze minutes"
          value={current.snoozeMinutes}
          min={1}
          max={1440}
          disabled={calls.busy.snooze}
          onCommit={(snoozeMinutes) => save("snooze", { snoozeMinutes })}
          onInvalid={(message) => calls.fail("snooze", message)}
          onValid={() => calls.clear("snooze")}
        />
      </Row>
    </Section>
  );
}

function BackupsSection() {
  const info = useLoad(() => invoke("backups_info").then(readBackups));
  const calls = useCalls();
  const [made, setMade] = useState<string | null>(null);

  if (info.loaded.state !== "ready")
    return (
      <Section title="Backups">
        <Unavailable loaded={info.loaded} what="the backups" />
      </Section>
    );
  const current = info.loaded.value;
  const last = current.backups[0];
  const save = (id: string, on: boolean, keep: number) =>
    calls.run(id, () => invoke("set_backups", { on, keep }), () => {
      info.set({ ...current, on, keep });
      info.reload();
    });

  return (
    <Section title="Backups">
      <Row title="Automatic backups" detail="Your notes are archived as zip files by themselves." error={calls.errors.on}>
        <Switch
          label="Automatic backups"
          checked={current.on}
          disabled={calls.busy.on}
          onChange={(on) => save("on", on, current.keep)}
        />
      </Row>
      <Row title="Keep" detail="How many automatic backups stay; older ones are removed." error={calls.errors.keep}>
        <NumberField
          label="Backups to keep"
          value={current.keep}
          min={1}
          max={100}
          disabled={calls.busy.keep}
          onCommit={(keep) => save("keep", current.on, keep)}
          onInvalid={(message) => calls.fail("keep", message)}
          onValid={() => calls.clear("keep")}
        />
      </Row>
      <Row
        title="Last backup"
        detail={
          last
            ? `${new Date(last.made).toLocaleString()} · ${sizeText(last.bytes)} · ${last.automatic ? "automatic" : "by hand"}`
            : "No backups yet."
        }
        notice={made ? `Saved ${made}.` : undefined}
        error={calls.errors.backup}
      >
        <button
          type="button"
          class="settings-button"
          disabled={calls.busy.now}
          onClick={() => {
            setMade(null);
            calls.run(
              "now",
              () => invoke("backup_now"),
              (name) => {
                setMade(typeof name === "string" ? name : null);
                info.reload();
              },
              "backup",
            );
          }}
        >
          {calls.busy.now ? "Backing up…" : "Back up now"}
        </button>
        <button
          type="button"
          class="settings-button"
          disabled={calls.busy.open}
          onClick={() => calls.run("open", () => invoke("open_backups"), undefined, "backup")}
        >
          Open folder
        </button>
      </Row>
      {current.folder && <p class="settings-note settings-path">{current.folder}</p>}
    </Section>
  );
}

function PermissionsSection({ platform, reload }: { platform: Loaded<PlatformInfo>; reload: () => void }) {
  const calls = useCalls();
  if (platform.state !== "ready")
    return (
      <Section title="Permissions">
        <Unavailable loaded={platform} what="the permissions" />
      </Section>
    );
  const state = (on: boolean, yes: string, no: string) => (
    <span class={on ? "settings-state ok" : "settings-state missing"}>{on ? yes : no}</span>
  );
  const { screenAccess, accessibilityOn, gestureOn } = platform.value;
  return (
    <Section title="Permissions">
      <Row title="Screen capture" detail="Lets brisklet see the screen you ask about." error={calls.errors.screen}>
        {state(screenAccess, "Allowed", "Not allowed")}
        {!screenAccess && (
          <button
            type="button"
            class="settings-button"
            onClick={() => calls.run("screen", () => invoke("open_screen_settings"))}
          >
            Open settings
          </button>
        )}
      </Row>
      <Row
        title="Accessibility service"
        detail={
          "Lets brisklet read the text of the window you ask about. " +
          (gestureOn ? "Super-drag works without it." : "Super-drag does not need it.")
        }
        error={calls.errors.access}
      >
        {state(accessibilityOn, "On", "Off")}
        {!accessibilityOn && (
          <button
            type="button"
            class="settings-button"
            onClick={() => calls.run("access", () => invoke("open_accessibility_settings"), reload)}
          >
            Turn on
          </button>
        )}
      </Row>
      <div class="settings-row settings-row-end">
        <button type="button" class="settings-link" onClick={reload}>
          Check again
        </button>
      </div>
    </Section>
  );
}

/**
 * Brings the element into view for each new `asked` once it is drawn (`drawn`), and again
 * whenever the page's height changes as the sections above it fill in, until the view is
 * scrolled by anything else (the user).
 */
function useIntoView(ref: { current: HTMLElement | null }, asked: number, drawn: boolean) {
  const done = useRef(0);
  useEffect(() => {
    const el = ref.current;
    if (!asked || !drawn || !el || done.current === asked) return;
    done.current = asked;
    const page = el.closest(".settings");
    const scroller = page?.parentElement ?? null;
    let at = NaN;
    const into = () => {
      el.scrollIntoView({ block: "start" });
      at = scroller?.scrollTop ?? NaN;
    };
    const watch = typeof ResizeObserver === "function" && page ? new ResizeObserver(into) : null;
    const moved = () => {
      if (scroller && Math.abs(scroller.scrollTop - at) > 1) stop();
    };
    const stop = () => {
      watch?.disconnect();
      scroller?.removeEventListener("scroll", moved);
    };
    into();
    if (watch && page) watch.observe(page);
    scroller?.addEventListener("scroll", moved, { passive: true });
    return stop;
  }, [asked, drawn]);
}

// The updater may not be part of this build; then the section is left out.
function UpdatesSection({ asked }: { asked: number }) {
  const auto = useLoad(() => invoke("update_status").then(readAutoUpdate));
  const [gone, setGone] = useState(false);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [installError, setInstallError] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    let alive = true;
    let stop: (() => void) | undefined;
    const read = () =>
      invoke("update_status").then(
        (v) => alive && setStatus(readUpdateStatus(v)),
        () => {},
      );
    read();
    listen("update-status", (v) => alive && setStatus(readUpdateStatus(v))).then(
      (un) => (alive ? (stop = un) : un()),
      () => {},
    );
    return () => {
      alive = false;
      stop?.();
    };
  }, []);

  // The download's progress is only there to be asked for.
  useEffect(() => {
    if (!shouldPoll(status)) return;
    const t = setTimeout(() => {
      invoke("update_status").then((v) => setStatus(readUpdateStatus(v)), () => {});
    }, 500);
    return () => clearTimeout(t);
  }, [status]);

  const section = useRef<HTMLElement | null>(null);
  const drawn = !gone && auto.loaded.state === "ready";
  useIntoView(section, asked, drawn && status !== null);

  if (!drawn || auto.loaded.state !== "ready") return null;
  const row = autoUpdateRow(status, auto.loaded.value);
  const off = status?.state === "off";
  return (
    <Section title="Updates" sectionRef={section}>
      {status && (
        <Row title="Status" detail={installError ?? updateStatusLine(status)}>
          {status.state === "ready" ? (
            <button
              type="button"
              class="settings-button"
              disabled={installing}
              onClick={() => {
                setInstalling(true);
                setInstallError(null);
                invoke("update_install").then(
                  () => {},
                  (e) => {
                    setInstalling(false);
                    setInstallError(String(e));
                  },
                );
              }}
            >
              {installing ? "Installing…" : "Install and restart"}
            </button>
          ) : off ? null : (
            <button
              type="button"
              class="settings-button"
              disabled={shouldPoll(status)}
              onClick={() => {
                setInstallError(null);
                invoke("update_check").then((v) => setStatus(readUpdateStatus(v)), () => {});
              }}
            >
              Check now
            </button>
          )}
        </Row>
      )}
      {status?.state === "downloading" && (
        <div class="settings-row">
          <progress class="settings-progress" max={1} value={status.progress} aria-label="Download" />
        </div>
      )}
      <Row title="Automatic updates" detail={row.detail}>
        <Switch
          label="Automatic updates"
          checked={row.on}
          disabled={row.disabled}
          onChange={(next) =>
            invoke("set_auto_update", { on: next }).then(
              (reply) => auto.set(readAutoUpdate(reply) ?? next),
              () => setGone(true),
            )
          }
        />
      </Row>
    </Section>
  );
}
