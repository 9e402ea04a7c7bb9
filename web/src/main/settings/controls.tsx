import type { ComponentChildren, Ref } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { failureText } from "./replies";

export type Loaded<T> = { state: "loading" } | { state: "failed" } | { state: "ready"; value: T };

/**
 * Reads a value when the component mounts and whenever `reload` is called. A
 * reply the reader turns into null counts as a failed load.
 */
export function useLoad<T>(load: () => Promise<T | null>) {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: "loading" });
  const alive = useRef(true);
  const loader = useRef(load);
  loader.current = load;
  // Only the newest read may land, so a slow early reply cannot undo a later one.
  const generation = useRef(0);

  const reload = useCallback(() => {
    const mine = ++generation.current;
    loader.current().then(
      (value) => {
        if (alive.current && mine === generation.current)
          setLoaded(value === null ? { state: "failed" } : { state: "ready", value });
      },
      () => {
        if (alive.current && mine === generation.current) setLoaded({ state: "failed" });
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  const set = useCallback((value: T) => {
    generation.current++;
    setLoaded({ state: "ready", value });
  }, []);

  return { loaded, reload, set };
}

/**
 * Calls of the controls of one section, each under an id: while a call is out
 * its control is busy, and a failed call leaves its sentence under its row's
 * error id (the control's id unless given) until the next call of that row
 * goes well. A row with several buttons gives them one error id, so that one
 * button's success also takes away the other's old failure.
 */
export function useCalls() {
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const run = useCallback(<T,>(id: string, call: () => Promise<T>, ok?: (value: T) => void, errorId = id) => {
    setBusy((b) => ({ ...b, [id]: true }));
    call().then(
      (value) => {
        if (!alive.current) return;
        setBusy((b) => without(b, id));
        setErrors((e) => without(e, errorId));
        ok?.(value);
      },
      (err) => {
        if (!alive.current) return;
        setBusy((b) => without(b, id));
        setErrors((e) => ({ ...e, [errorId]: failureText(err) }));
      },
    );
  }, []);

  const fail = useCallback((id: string, message: string) => setErrors((e) => ({ ...e, [id]: message })), []);
  const clear = useCallback((id: string) => setErrors((e) => without(e, id)), []);

  return { errors, busy, run, fail, clear };
}

function without<T>(record: Record<string, T>, id: string): Record<string, T> {
  if (!(id in record)) return record;
  const copy = { ...record };
  delete copy[id];
  return copy;
}

export function Section({
  title,
  children,
  sectionRef,
}: {
  title: string;
  children: ComponentChildren;
  sectionRef?: Ref<HTMLElement>;
}) {
  return (
    <section class="settings-section" ref={sectionRef}>
      <h2 class="settings-heading">{title}</h2>
      <div class="settings-card">{children}</div>
    </section>
  );
}

/** One setting: its title and detail on the left, its control on the right, a failure under it. */
export function Row(props: {
  title: string;
  detail?: string;
  warning?: string;
  notice?: string;
  error?: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="settings-row">
      <div class="settings-row-main">
        <div class="settings-row-text">
          <div class="settings-row-title">{props.title}</div>
          {props.detail && <div class="settings-row-detail">{props.detail}</div>}
        </div>
        <div class="settings-row-control">{props.children}</div>
      </div>
      {props.notice && <p class="settings-notice">{props.notice}</p>}
      {props.warning && <p class="settings-warning">{props.warning}</p>}
      {props.error && (
        <p class="settings-error" role="alert">
          {props.error}
        </p>
      )}
    </div>
  );
}

export function Switch(props: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <input
      type="checkbox"
      role="switch"
      class="settings-switch"
      aria-label={props.label}
      checked={props.checked}
      disabled={props.disabled}
      onChange={(e) => props.onChange((e.currentTarget as HTMLInputElement).checked)}
    />
  );
}

/** What a section shows in place of its controls when its values cannot be read. */
export function Unavailable({ loaded, what }: { loaded: Loaded<unknown>; what: string }) {
  return <p class="settings-note">{loaded.state === "loading" ? "Loading…" : `Could not read ${what}.`}</p>;
}
