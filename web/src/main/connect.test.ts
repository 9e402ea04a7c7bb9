import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connect, type Native } from "./connect";
import type { MainAction } from "./state";

type Handler = (payload: unknown) => void;

// A native side whose replies and subscriptions the test settles by hand.
function fakeNative(opts: { shortcuts?: () => Promise<unknown>; refuse?: string[] } = {}) {
  const calls: string[] = [];
  const handlers = new Map<string, Handler>();
  const unlistened: string[] = [];
  const pending: (() => void)[] = [];
  const native: Native = {
    invoke: ((cmd: string) => {
      calls.push(cmd);
      if (cmd === "shortcuts_list") return (opts.shortcuts ?? (() => Promise.reject("Command shortcuts_list not found")))();
      return Promise.resolve(null);
    }) as Native["invoke"],
    listen: ((event: string, handler: Handler) => {
      calls.push(`listen ${event}`);
      if (opts.refuse?.includes(event)) return Promise.reject("not allowed");
      return new Promise((resolve) =>
        pending.push(() => {
          handlers.set(event, handler);
          resolve(() => {
            handlers.delete(event);
            unlistened.push(event);
          });
        }),
      );
    }) as Native["listen"],
  };
  const settle = async () => {
    for (const p of pending.splice(0)) p();
    await new Promise((r) => setTimeout(r, 0));
  };
  const send = (event: string, payload: unknown = null) => handlers.get(event)?.(payload);
  return { native, calls, handlers, unlistened, settle, send };
}

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("connect", () => {
  it("subscribes to show-page before anything else, then to menu-close, then asks for the shortcuts", () => {
    const f = fakeNative();
    connect(() => {}, f.native);
    expect(f.calls).toEqual(["listen show-page", "listen menu-close", "shortcuts_list"]);
  });

  it("passes show-page payloads on and closes the window on menu-close", async () => {
    const f = fakeNative();
    const actions: MainAction[] = [];
    const disconnect = connect((a) => actions.push(a), f.native);
    await f.settle();
    f.send("show-page", "history");
    f.send("menu-close");
    expect(actions).toEqual([{ type: "show-page", payload: "history" }]);
    expect(f.calls.slice(3)).toEqual(["plugin:window|close"]);
    disconnect();
    expect(f.handlers.size).toBe(0);
  });

  it("hands over the shortcuts reply, and nothing when the command fails", async () => {
    const reply = [{ kind: "ask", keys: "Alt+Shift+E" }];
    const served = fakeNative({ shortcuts: () => Promise.resolve(reply) });
    const actions: MainAction[] = [];
    connect((a) => actions.push(a), served.native);
    await served.settle();
    expect(actions).toEqual([{ type: "shortcuts", reply }]);

    const missing = fakeNative();
    const none: MainAction[] = [];
    connect((a) => none.push(a), missing.native);
    await missing.settle();
    expect(none).toEqual([]);
  });

  it("keeps the other subscription when one is refused", async () => {
    const f = fakeNative({ refuse: ["menu-close"] });
    const actions: MainAction[] = [];
    connect((a) => actions.push(a), f.native);
    await f.settle();
    f.send("show-page", "notes");
    expect(actions).toEqual([{ type: "show-page", payload: "notes" }]);
  });

  it("unsubscribes on disconnect, also from subscriptions that land afterwards, and dispatches no more", async () => {
    const f = fakeNative({ shortcuts: () => Promise.resolve([]) });
    const actions: MainAction[] = [];
    const disconnect = connect((a) => actions.push(a), f.native);
    disconnect();
    await f.settle();
    expect(f.unlistened.sort()).toEqual(["menu-close", "show-page"]);
    expect(f.handlers.size).toBe(0);
    expect(actions).toEqual([]);
  });
});
