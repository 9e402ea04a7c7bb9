import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE, type EventHandler, type NativeBridge } from "./bridge";

type Call = { cmd: string; args: unknown };

// Stands in for the object the native side injects. Its dispatch calls the
// handlers one after the other without any guard, so a throwing handler would
// stop the loop unless the bridge guards it.
function fakeBridge(reply: (call: Call) => Promise<unknown> = () => Promise.resolve(null)) {
  const calls: Call[] = [];
  const native: NativeBridge = {
    handlers: {},
    invoke(cmd, args) {
      const call = { cmd, args };
      calls.push(call);
      return reply(call);
    },
    dispatch(event, payload) {
      for (const h of native.handlers[event] ?? []) (h as EventHandler)(payload);
    },
  };
  globalThis.__BRISKLET__ = native;
  const registrations = () => calls.filter((c) => c.cmd.startsWith("plugin:event|"));
  return { native, calls, registrations };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  delete globalThis.__BRISKLET__;
  vi.restoreAllMocks();
});

describe("invoke", () => {
  it("hands the command and its arguments to the native side and resolves with the reply", async () => {
    const { calls } = fakeBridge(async ({ cmd }) => (cmd === "plugin:app|version" ? "1.2.1" : null));
    await expect(invoke("plugin:app|version")).resolves.toBe("1.2.1");
    await invoke("save_note", { id: "n1", text: "hi" });
    expect(calls).toEqual([
      { cmd: "plugin:app|version", args: {} },
      { cmd: "save_note", args: { id: "n1", text: "hi" } },
    ]);
  });

  it("rejects with the native failure text", async () => {
    fakeBridge(() => Promise.reject("Command nope not found"));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("turns a native invoke that throws into a rejection", async () => {
    fakeBridge(() => {
      throw new Error("channel closed");
    });
    await expect(invoke("x")).rejects.toBe("channel closed");
  });

  it("rejects clearly, for invoke and listen alike, when the page runs outside the app", async () => {
    expect(hasNativeBridge()).toBe(false);
    await expect(invoke("x")).rejects.toBe(MISSING_BRIDGE);
    await expect(listen("e", () => {})).rejects.toBe(MISSING_BRIDGE);
    fakeBridge();
    expect(hasNativeBridge()).toBe(true);
  });
});

describe("listen", () => {
  it("registers an event with the native side for its first handler only, and unregisters after its last", async () => {
    const { native, registrations } = fakeBridge();
    const a = await listen("show-page", () => {});
    const b = await listen("show-page", () => {});
    const other = await listen("theme", () => {});
    expect(registrations()).toEqual([
      { cmd: "plugin:event|listen", args: { event: "show-page" } },
      { cmd: "plugin:event|listen", args: { event: "theme" } },
    ]);

    a();
    a(); // a second call must not take another handler's place
    expect(registrations()).toHaveLength(2);
    expect(native.handlers["show-page"]?.size).toBe(1);

    b();
    expect(registrations()[2]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "show-page" } });
    expect(native.handlers["show-page"]).toBeUndefined();
    expect(native.handlers["theme"]?.size).toBe(1);

    // After the last one went, a new handler registers the event again.
    await listen("show-page", () => {});
    expect(registrations().map((c) => c.cmd)).toEqual([
      "plugin:event|listen",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|listen",
    ]);
    other();
  });

  it("lets a second handler wait for the first one's registration instead of asking again", async () => {
    let accept!: () => void;
    const { registrations } = fakeBridge(() => new Promise<unknown>((r) => (accept = () => r(null))));
    let secondReady = false;
    const first = listen("e", () => {});
    const second = listen("e", () => {}).then((u) => ((secondReady = true), u));
    await Promise.resolve();
    expect(secondReady).toBe(false);
    accept();
    await Promise.all([first, second]);
    expect(secondReady).toBe(true);
    expect(registrations()).toHaveLength(1);
  });

  it("rejects and keeps nothing registered when the native side refuses, so a later listen asks again", async () => {
    let refuse = true;
    const { native, registrations } = fakeBridge(() => (refuse ? Promise.reject("not allowed") : Promise.resolve(null)));
    const handler = vi.fn();
    await expect(listen("e", handler)).rejects.toBe("not allowed");
    expect(native.handlers["e"]).toBeUndefined();
    native.dispatch("e", 1);
    expect(handler).not.toHaveBeenCalled();

    refuse = false;
    await listen("e", handler);
    expect(registrations()).toHaveLength(2);
    native.dispatch("e", 2);
    expect(handler).toHaveBeenCalledExactlyOnceWith(2);
  });

  it("delivers each payload to every handler of its event, even when one throws", async () => {
    const { native } = fakeBridge();
    const seen: string[] = [];
    await listen<string>("show-page", (p) => seen.push(`a:${p}`));
    await listen<string>("show-page", () => {
      throw new Error("broken handler");
    });
    await listen<string>("show-page", (p) => seen.push(`c:${p}`));
    await listen<string>("theme", (p) => seen.push(`theme:${p}`));

    expect(() => native.dispatch("show-page", "notes")).not.toThrow();
    native.dispatch("show-page", "history");
    expect(seen).toEqual(["a:notes", "c:notes", "a:history", "c:history"]);
    expect(console.error).toHaveBeenCalledTimes(2);
  });

  it("stops delivering to a handler once unlistened, even if the same function is listening twice", async () => {
    const { native } = fakeBridge();
    const handler = vi.fn();
    const first = await listen("e", handler);
    await listen("e", handler);
    first();
    native.dispatch("e", "x");
    expect(handler).toHaveBeenCalledTimes(1);
  });
});
