import { afterEach, describe, expect, it, vi } from "vitest";
import { connectSelftest, foldFromEvent, type SelftestNative } from "./selftest";

type Handler = (payload: unknown) => void;

function fakeNative() {
  const handlers = new Map<string, Handler>();
  const unlistened: string[] = [];
  const native: SelftestNative = {
    listen: ((event: string, handler: Handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => {
        handlers.delete(event);
        unlistened.push(event);
      });
    }) as SelftestNative["listen"],
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const send = (event: string, payload: unknown) => handlers.get(event)?.(payload);
  return { native, handlers, unlistened, settle, send };
}

afterEach(() => vi.restoreAllMocks());

describe("foldFromEvent", () => {
  it.each([
    [true, true],
    [false, false],
    ["true", undefined],
    [1, undefined],
    [null, undefined],
  ])("%j asks for %j", (payload, folded) => {
    expect(foldFromEvent(payload)).toBe(folded);
  });
});

describe("connectSelftest", () => {
  it("shows the named page and folds on a boolean only", async () => {
    const n = fakeNative();
    const pages: string[] = [];
    const folds: boolean[] = [];
    connectSelftest((p) => pages.push(p), (f) => folds.push(f), n.native);
    await n.settle();
    n.send("selftest-page", "notes");
    n.send("selftest-page", "diagrams"); // no such page here
    n.send("selftest-page", 3);
    n.send("selftest-page", "home");
    n.send("selftest-fold", true);
    n.send("selftest-fold", "yes");
    n.send("selftest-fold", false);
    expect(pages).toEqual(["notes", "home"]);
    expect(folds).toEqual([true, false]);
  });

  it("hears nothing once unwired, also from a subscription that lands late", async () => {
    const n = fakeNative();
    const pages: string[] = [];
    const stop = connectSelftest((p) => pages.push(p), () => {}, n.native);
    stop();
    await n.settle();
    expect(n.unlistened.sort()).toEqual(["selftest-fold", "selftest-page"]);
    expect(n.handlers.size).toBe(0);
    expect(pages).toEqual([]);
  });
});
