// The one place that knows how a page talks to the native side. Every other
// module calls `invoke` and `listen` from here and never touches the global.
//
// The native side injects, before any page script runs, an object at
// `window.__BRISKLET__`: `invoke` sends a command and settles with its reply
// (or rejects with the failure text), and `dispatch(event, payload)` calls every
// function in `handlers[event]`. The native side only sends an event to a page
// after the page asked for it with "plugin:event|listen", so the first handler
// of an event registers it there and the last one to go unregisters it.

export type EventHandler = (payload: unknown) => void;

export interface NativeBridge {
  invoke(cmd: string, args?: object): Promise<unknown>;
  handlers: { [event: string]: Set<EventHandler> };
  dispatch(event: string, payload: unknown): void;
}

declare global {
  // Read on every call rather than captured at import, so that a test can
  // install its own object on globalThis.
  var __BRISKLET__: NativeBridge | undefined;
}

export const MISSING_BRIDGE = "brisklet: no native bridge on this page (it only works inside the app)";

function bridge(): NativeBridge | undefined {
  return globalThis.__BRISKLET__;
}

/** False when the page was opened outside the app, e.g. in a browser. */
export function hasNativeBridge(): boolean {
  return bridge() !== undefined;
}

/** Sends `cmd` to the native side; rejects with the failure text. */
export function invoke<T = unknown>(cmd: string, args?: object): Promise<T> {
  const b = bridge();
  return b ? send<T>(b, cmd, args) : Promise.reject(MISSING_BRIDGE);
}

// The native side reads the arguments as an object, so none means an empty one.
function send<T>(b: NativeBridge, cmd: string, args?: object): Promise<T> {
  try {
    return b.invoke(cmd, args ?? {}) as Promise<T>;
  } catch (err) {
    return Promise.reject(err instanceof Error ? err.message : String(err));
  }
}

// Native registration of each event that has handlers on this page. Later
// listeners of the same event wait for the first one's registration, so none
// of them resolves before the native side sends that event. Kept per bridge
// object, since it describes what that native side has been told.
const registered = new WeakMap<NativeBridge, Map<string, Promise<unknown>>>();

function registrationsOf(b: NativeBridge): Map<string, Promise<unknown>> {
  let map = registered.get(b);
  if (!map) registered.set(b, (map = new Map()));
  return map;
}

/**
 * Calls `handler` with the payload of every `event` sent to this page until
 * the returned function is called. Rejects (with nothing registered) when the
 * native side refuses the registration.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<() => void> {
  const b = bridge();
  if (!b) throw MISSING_BRIDGE;

  // Each handler is guarded here rather than trusting the injected dispatcher
  // to do it: a throwing handler must not keep the event from the ones after it.
  const entry: EventHandler = (payload) => {
    try {
      handler(payload as T);
    } catch (err) {
      console.error(`bridge: a handler of "${event}" failed`, err);
    }
  };

  const registrations = registrationsOf(b);
  let set = b.handlers[event];
  if (!set) b.handlers[event] = set = new Set();
  set.add(entry);

  let registration = registrations.get(event);
  if (!registration) {
    registration = send(b, "plugin:event|listen", { event });
    registrations.set(event, registration);
  }

  // Calling it again is harmless: the entry is gone, so nothing else changes.
  const unlisten = () => {
    const current = b.handlers[event];
    if (!current || !current.delete(entry) || current.size > 0) return;
    delete b.handlers[event];
    registrations.delete(event);
    send(b, "plugin:event|unlisten", { event }).catch((err) =>
      console.error(`bridge: unlisten "${event}" failed`, err),
    );
  };

  try {
    await registration;
  } catch (err) {
    // Forget the failed registration so that a later listen asks again.
    if (registrations.get(event) === registration) registrations.delete(event);
    const current = b.handlers[event];
    if (current) {
      current.delete(entry);
      if (current.size === 0) delete b.handlers[event];
    }
    throw err;
  }
  return unlisten;
}
