import { afterEach, describe, expect, it } from "vitest";
import type { EventHandler, NativeBridge } from "../bridge";
import {
  domPointerView,
  labelSide,
  PointerPage,
  readPointerMessage,
  startPointerPage,
  type ElementLike,
  type PointerAt,
  type PointerView,
} from "./pointer";

afterEach(() => {
  delete globalThis.__BRISKLET__;
});

describe("readPointerMessage", () => {
  it.each([
    [null, null],
    [{ x: 10, y: 20.5, label: "here" }, { x: 10, y: 20.5, label: "here" }],
    [{ x: 0, y: 0 }, { x: 0, y: 0, label: "" }],
    [{ x: 1, y: 2, label: 7 }, { x: 1, y: 2, label: "" }],
    [{ x: "1", y: 2, label: "a" }, undefined],
    [{ x: 1, y: Number.NaN, label: "a" }, undefined],
    [{ x: 1, label: "a" }, undefined],
    [[1, 2], undefined],
    ["hide", undefined],
    [undefined, undefined],
  ])("%j", (payload, expected) => {
    expect(readPointerMessage(payload)).toEqual(expected);
  });
});

describe("labelSide", () => {
  const view = { width: 800, height: 600 };
  const label = { width: 200, height: 30 };
  it.each([
    ["right and below in the open", { x: 100, y: 100 }, view, { left: false, above: false }],
    ["left near the right edge", { x: 700, y: 100 }, view, { left: true, above: false }],
    ["above near the bottom", { x: 100, y: 590 }, view, { left: false, above: true }],
    ["right when neither side fits", { x: 150, y: 100 }, { width: 300, height: 600 }, { left: false, above: false }],
  ])("%s", (_name, at, size, expected) => {
    expect(labelSide(at, size, label)).toEqual(expected);
  });
});

// Records what the page asked of its view.
function recordingView() {
  const log: string[] = [];
  const view: PointerView = {
    place: (at: PointerAt, travel: boolean) => log.push(`${travel ? "glide" : "at"} ${at.x},${at.y} ${at.label}`),
    hide: () => log.push("hide"),
  };
  return { view, log };
}

describe("PointerPage", () => {
  it("appears, glides between spots, hides once, and appears afresh after hiding", () => {
    const { view, log } = recordingView();
    const page = new PointerPage(view);
    page.handle(null); // nothing shown yet: nothing to hide
    page.handle({ x: 10, y: 20, label: "the button" });
    page.handle({ x: 300, y: 40, label: "its label" });
    page.handle("garbage"); // ignored, the pointer stays
    expect(page.visible).toBe(true);
    page.handle(null);
    page.handle(null);
    page.handle({ x: 5, y: 6, label: "again" });
    expect(log).toEqual(["at 10,20 the button", "glide 300,40 its label", "hide", "at 5,6 again"]);
  });
});

// Stands in for the object the native side injects.
function fakeBridge() {
  const calls: string[] = [];
  const native: NativeBridge = {
    handlers: {},
    invoke(cmd, args) {
      calls.push(cmd === "plugin:event|listen" ? `listen ${(args as { event: string }).event}` : cmd);
      return Promise.resolve(null);
    },
    dispatch(event, payload) {
      for (const h of native.handlers[event] ?? []) (h as EventHandler)(payload);
    },
  };
  globalThis.__BRISKLET__ = native;
  return { native, calls };
}

describe("startPointerPage", () => {
  it("reports ready only after it listens, then follows the messages", async () => {
    const { native, calls } = fakeBridge();
    const { view, log } = recordingView();
    const page = await startPointerPage(view);
    expect(calls).toEqual(["listen pointer", "pointer_page_ready"]);
    native.dispatch("pointer", { x: 1, y: 2, label: "a" });
    native.dispatch("pointer", null);
    expect(log).toEqual(["at 1,2 a", "hide"]);
    expect(page.visible).toBe(false);
  });
});

// Just enough of a document for the view; writing HTML into any element fails the test.
class FakeElement implements ElementLike {
  className = "";
  textContent: string | null = null;
  readonly style: Record<string, string> = {};
  readonly children: FakeElement[] = [];
  offsetWidth = 0;
  offsetHeight = 0;
  append(...children: this[]): void {
    this.children.push(...children);
  }
  set innerHTML(_html: string) {
    throw new Error("HTML written into the page");
  }
}

function fakeDocument() {
  const body = new FakeElement();
  return { body, createElement: (_tag: "div") => new FakeElement() };
}

describe("domPointerView", () => {
  it("writes the label as text and keeps it inside the window", () => {
    const doc = fakeDocument();
    const view = domPointerView(doc, () => ({ width: 400, height: 300 }));
    const root = doc.body.children[0];
    const [, label] = root.children;
    expect(root.style.display).toBe("none");

    const text = '<img src=x onerror="alert(1)">';
    view.place({ x: 50, y: 60, label: text }, false);
    expect(label.textContent).toBe(text);
    expect(root.style).toMatchObject({ display: "block", transform: "translate(50px, 60px)", transition: "none" });
    expect(label.style).toMatchObject({ left: "18px", right: "auto" });

    label.offsetWidth = 150;
    view.place({ x: 380, y: 60, label: "near the edge" }, true);
    expect(root.style.transition).not.toBe("none");
    expect(label.style).toMatchObject({ left: "auto", right: "18px" });

    view.hide();
    expect(root.style.display).toBe("none");
  });
});
