// @vitest-environment jsdom
// The overlay page as the window loads it: it listens for "bl", then says "ready", on every
// load; what the native side sends it after that is drawn and reported back.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../bridge";

const HANDSHAKE = readFileSync(resolve(import.meta.dirname, "../engine/fixtures/handshake.ndjson"), "utf8");

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

function installBridge(): { calls: Call[]; bridge: NativeBridge } {
  const calls: Call[] = [];
  const bridge: NativeBridge = {
    handlers: {},
    invoke(cmd, args) {
      calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
      return Promise.resolve(null);
    },
    dispatch(event, payload) {
      for (const h of this.handlers[event] ?? []) h(payload);
    },
  };
  globalThis.__BRISKLET__ = bridge;
  return { calls, bridge };
}

const reports = (calls: Call[]) => calls.filter((c) => c.cmd === "overlay_event").map((c) => c.args.msg as Record<string, unknown>);

async function loadPage(): Promise<void> {
  vi.resetModules();
  document.body.replaceChildren();
  await import("../pages/overlay");
}

afterEach(() => {
  delete globalThis.__BRISKLET__;
});

describe("the overlay page", () => {
  it("says ready only after it listens for bl, and again when it is loaded again", async () => {
    const { calls } = installBridge();
    await loadPage();
    await vi.waitFor(() => expect(reports(calls).filter((m) => m.type === "ready"), "waiting for the first ready").toHaveLength(1), { timeout: 2000 });
    const listenAt = calls.findIndex((c) => c.cmd === "plugin:event|listen" && c.args.event === "bl");
    const readyAt = calls.findIndex((c) => c.cmd === "overlay_event");
    expect(listenAt).toBeGreaterThanOrEqual(0);
    expect(listenAt).toBeLessThan(readyAt);
    // A reload: a new document, the same native side.
    const again = installBridge();
    await loadPage();
    await vi.waitFor(() => expect(reports(again.calls).filter((m) => m.type === "ready"), "waiting for ready after the reload").toHaveLength(1), { timeout: 2000 });
  });

  it("draws what is fed and reports its steps through overlay_event", async () => {
    const { calls, bridge } = installBridge();
    await loadPage();
    await vi.waitFor(() => expect(reports(calls).some((m) => m.type === "ready"), "waiting for ready").toBe(true), { timeout: 2000 });
    bridge.dispatch("bl", { fn: "reset", args: [] });
    bridge.dispatch("bl", { fn: "feed", args: [HANDSHAKE] });
    bridge.dispatch("bl", { fn: "end", args: [] });
    const done = reports(calls).filter((m) => m.type === "snapshot" && m.streaming === false && Array.isArray(m.steps) && m.steps.length === 5);
    expect(done).toHaveLength(1);
    expect(done[0].title).toBe("TCP three-way handshake");
    await vi.waitFor(() => expect(document.querySelector(".sheet svg"), "waiting for the drawing").not.toBeNull(), { timeout: 2000 });
    expect(document.querySelector(".sheet svg")?.textContent).toContain("Data can flow");
    bridge.dispatch("bl", { fn: "goto", args: [1] });
    await vi.waitFor(() => expect(document.querySelector(".sheet svg")?.textContent, "waiting for step 2").toContain("2. SYN"), { timeout: 2000 });
  });

  it("reports a message it cannot read as an error instead of failing", async () => {
    const { calls, bridge } = installBridge();
    await loadPage();
    await vi.waitFor(() => expect(reports(calls).some((m) => m.type === "ready"), "waiting for ready").toBe(true), { timeout: 2000 });
    bridge.dispatch("bl", { fn: "goto", args: ["x"] });
    expect(reports(calls)).toContainEqual({ type: "error", message: "goto without a step number" });
  });
});
