// Test support for the main window's pages: a stand-in for the native side, bounded
// waits, and input as a person gives it. Only the tests import this file.
import { render } from "preact";
import { afterAll, afterEach, beforeEach, vi } from "vitest";
import type { EventHandler, NativeBridge } from "../bridge";

export type Call = { cmd: string; args: Record<string, unknown> };
export type Reply = (args: Record<string, unknown>) => unknown;

/**
 * Installs a native side that answers each command from `replies` (a value, a
 * promise, or a function of the arguments; a thrown or rejected text becomes
 * the failure text) and records every call. Events reach the page through `emit`.
 */
export function fakeNative(replies: Record<string, unknown | Reply>) {
  const calls: Call[] = [];
  const native: NativeBridge = {
    handlers: {},
    invoke(cmd, args) {
      const call = { cmd, args: (args ?? {}) as Record<string, unknown> };
      calls.push(call);
      if (cmd.startsWith("plugin:event|")) return Promise.resolve(null);
      if (!(cmd in replies)) return Promise.reject(`Command ${cmd} not found`);
      const r = replies[cmd];
      try {
        return Promise.resolve(typeof r === "function" ? (r as Reply)(call.args) : r);
      } catch (err) {
        return Promise.reject(err);
      }
    },
    dispatch(event, payload) {
      for (const h of native.handlers[event] ?? []) (h as EventHandler)(payload);
    },
  };
  globalThis.__BRISKLET__ = native;
  return {
    replies,
    calls,
    /** The calls of one command, oldest first. */
    of: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    emit: (event: string, payload: unknown) => native.dispatch(event, payload),
    listening: (event: string) => (native.handlers[event]?.size ?? 0) > 0,
  };
}

/** Waits, at most `ms`, until `check` gives something other than false, undefined or null. */
export async function waitFor<T>(what: string, check: () => T | false | undefined | null, ms = 3000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const got = check();
    if (got !== false && got !== undefined && got !== null) return got;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

/** Lets pending promise callbacks and the renders they cause run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}

/**
 * A click as a person makes it: on a checkbox it also flips the box and sends "change".
 * With `extra` (modifier keys, another button) the click is sent as that mouse event.
 */
export function click(target: Element, extra?: MouseEventInit): void {
  if (!extra) {
    (target as HTMLElement).click();
    return;
  }
  target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...extra }));
}

/** Types into a text field the way the browser reports it: a new value, then an input event. */
export function typeInto(field: HTMLInputElement | HTMLTextAreaElement, value: string): void {
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export function key(target: Element, k: string, extra: KeyboardEventInit = {}): void {
  target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));
}

/** The element matching `selector` whose text is `text`, or undefined. */
export function findByText<T extends Element = HTMLElement>(root: ParentNode, selector: string, text: string): T | undefined {
  return Array.from(root.querySelectorAll<T>(selector)).find((el) => (el.textContent ?? "").trim() === text);
}

export function byText<T extends Element = HTMLElement>(root: ParentNode, selector: string, text: string): T {
  const found = findByText<T>(root, selector, text);
  if (!found) throw new Error(`no ${selector} with the text ${JSON.stringify(text)}`);
  return found;
}

/** A promise the test settles by hand, for a reply that is still out. */
export function later<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Waits until effects queued by the last render ran: they run after the next frame. */
export async function afterPaint(): Promise<void> {
  await new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  await settle();
}

/**
 * Waits out the hooks' paint fallback (a 100 ms timer that calls cancelAnimationFrame), so
 * that it never fires after the test environment is gone. For a file's afterAll.
 */
export function drainPaints(): Promise<void> {
  return new Promise((r) => setTimeout(r, 150));
}

/**
 * The element a page test renders into: a fresh one for every test (handed to `use`),
 * unmounted with the stand-in native side and the mocks afterwards. Console errors the
 * page logs on purpose are kept out of the test output.
 */
export function pageRoot(use: (root: HTMLElement) => void): void {
  let root: HTMLElement;
  beforeEach(() => {
    root = document.createElement("div");
    document.body.append(root);
    vi.spyOn(console, "error").mockImplementation(() => {});
    use(root);
  });
  afterEach(() => {
    render(null, root);
    root.remove();
    delete globalThis.__BRISKLET__;
    vi.restoreAllMocks();
  });
  afterAll(drainPaints);
}
