// @vitest-environment jsdom
// The permission helper card as its window loads it: what it says on this desktop for each
// permission, and what its buttons send.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge } from "../bridge";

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

const sent = (calls: Call[]) => calls.filter((c) => c.cmd === "perm_helper_event").map((c) => (c.args.msg as { type: string }).type);
const text = (sel: string) => document.querySelector(sel)?.textContent ?? "";
const MAC_WORDS = /Drag|Drop it|Reset and ask again|System Settings|Screen & System Audio/;

async function loadPage() {
  vi.resetModules();
  document.body.replaceChildren();
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  const { calls, bridge } = installBridge();
  await import("./permhelper");
  await vi.waitFor(() => expect(sent(calls)).toContain("ready"));
  return { calls, setup: (kind: string, list: string) => bridge.dispatch("perm-helper", { fn: "setup", args: [{ kind, list, app: "brisklet" }] }) };
}

afterEach(() => {
  vi.useRealTimers();
  delete globalThis.__BRISKLET__;
});

describe("the permission helper card", () => {
  it("says in this desktop's words what to do, before and after its setup", async () => {
    const { setup } = await loadPage();
    expect(document.body.textContent).not.toMatch(MAC_WORDS);
    expect(text(".title")).toBe("Switch on accessibility for brisklet");
    setup("ax", "Accessibility");
    expect(text(".body")).toContain("AT-SPI");
    expect(text(".body")).toContain("session bus");
    expect(text(".status")).toBe("Waiting for the accessibility service");
    setup("screen", "Screen capture");
    expect(text(".title")).toBe("brisklet cannot read the screen");
    expect(text(".body")).toContain("X11");
    expect(document.body.textContent).not.toMatch(MAC_WORDS);
    expect((document.querySelector(".box") as HTMLElement).hidden).toBe(true);
  });

  it("offers to ask the service again after a while, and asks through the native side", async () => {
    vi.useFakeTimers();
    const { calls, setup } = await loadPage();
    setup("ax", "Accessibility");
    const fix = document.querySelector(".fix") as HTMLButtonElement;
    expect(fix.hidden).toBe(true);
    vi.advanceTimersByTime(7000);
    expect(fix.hidden).toBe(false);
    expect(fix.textContent).toBe("Ask again");
    fix.click();
    expect(sent(calls).at(-1)).toBe("reset");
    expect(text(".status")).toBe("Asked again: the service switches on once a feature is on");
    setup("screen", "Screen capture");
    vi.advanceTimersByTime(7000);
    expect(fix.textContent).toBe("Restart brisklet");
    fix.click();
    expect(sent(calls).at(-1)).toBe("restart");
  });
});
