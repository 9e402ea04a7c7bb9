import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { Row, Section, Switch, Unavailable, useCalls, useLoad, type Loaded } from "./controls";
import { KeyRecorder } from "./keys";
import {
  readShortcuts,
  shortcutWarning,
  SLOT_DEFAULT_KEYS,
  SLOT_DETAILS,
  type PlatformInfo,
  type ShortcutRow,
  type Slot,
} from "./replies";

export function ShortcutsSection({
  platform,
  reloadPlatform,
  changes,
}: {
  platform: Loaded<PlatformInfo>;
  reloadPlatform: () => void;
  changes: number; // goes up whenever the native side says its information changed
}) {
  const list = useLoad(() => invoke("shortcuts_list").then(readShortcuts));
  const calls = useCalls();
  const [recording, setRecording] = useState<Slot | null>(null);

  useEffect(() => {
    if (changes > 0) list.reload();
  }, [changes]);

  // While a row records, the global shortcuts are let go so that pressing the
  // current combination reaches this page instead of firing.
  const recordingRef = useRef<Slot | null>(null);
  const stop = () => {
    if (recordingRef.current === null) return;
    recordingRef.current = null;
    setRecording(null);
    invoke("shortcut_recording", { on: false }).catch(() => {});
  };
  const start = (slot: Slot) => {
    if (recordingRef.current === slot) return;
    if (recordingRef.current !== null) stop();
    recordingRef.current = slot;
    setRecording(slot);
    calls.clear(slot);
    invoke("shortcut_recording", { on: true }).catch(() => {});
  };

  useEffect(() => {
    if (recording === null) return;
    const slot = recording;
    const recorder = new KeyRecorder();
    const onKeyUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      recorder.keyup(e);
    };
    const onBlur = () => recorder.reset();
    const onKey = (e: KeyboardEvent) => {
      // Taken before anything else on the page, and not passed on.
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      const outcome = recorder.keydown(e);
      switch (outcome.type) {
        case "ignore":
          return;
        case "cancel":
          stop();
          return;
        case "refuse":
          calls.fail(slot, outcome.message);
          return;
        case "keys":
          stop();
          calls.run(slot, () => invoke("set_shortcut", { kind: slot, keys: outcome.keys }), list.reload);
          return;
      }
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [recording]);

  // Leaving the page while recording gives the shortcuts back.
  useEffect(() => stop, []);

  const on = platform.state === "ready" ? platform.value.shortcutsOn : null;

  const row = (r: ShortcutRow) => {
    const isRecording = recording === r.kind;
    const warning = on ? shortcutWarning(r, on) : undefined;
    return (
      <Row key={r.kind} title={r.title} detail={SLOT_DETAILS[r.kind]} warning={warning} error={calls.errors[r.kind]}>
        {!r.isDefault && !isRecording && (
          <button
            type="button"
            class="settings-link"
            disabled={calls.busy[r.kind]}
            onClick={() => calls.run(r.kind, () => invoke("set_shortcut", { kind: r.kind, keys: null }), list.reload)}
          >
            {`Use ${SLOT_DEFAULT_KEYS[r.kind]}`}
          </button>
        )}
        <button
          type="button"
          class={isRecording ? "settings-keys recording" : "settings-keys"}
          title="Click, then press the new keys"
          disabled={on === false || calls.busy[r.kind]}
          onClick={() => (isRecording ? stop() : start(r.kind))}
          onBlur={() => isRecording && stop()}
        >
          {isRecording ? "Press the new keys…" : r.keys || "None"}
        </button>
      </Row>
    );
  };

  return (
    <Section title="Shortcuts">
      {on === null ? (
        <Unavailable loaded={platform} what="whether shortcuts are on" />
      ) : (
        <Row title="Global shortcuts" detail="They work in any app, not only in brisklet." error={calls.errors.on}>
          <Switch
            label="Global shortcuts"
            checked={on}
            disabled={calls.busy.on}
            onChange={(next) =>
              // Whatever the answer, the switch then shows what the native side holds.
              calls.run("on", () =>
                invoke("set_shortcuts_on", { on: next }).finally(() => {
                  reloadPlatform();
                  list.reload();
                }),
              )
            }
          />
        </Row>
      )}
      {list.loaded.state === "ready" ? (
        list.loaded.value.map(row)
      ) : (
        <Unavailable loaded={list.loaded} what="the shortcuts" />
      )}
    </Section>
  );
}
