// @vitest-environment jsdom
import { h, render } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lazyPage } from "./lazy";
import { Sidebar } from "./Sidebar";
import { settle, waitFor } from "./testing";

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  render(null, root);
  root.remove();
  vi.restoreAllMocks();
});

function Shows(props: { word: string }) {
  return h("p", { class: "shown" }, props.word);
}

// A load that waits for the test to let it finish (or fail).
function heldLoad() {
  const loads: { done: () => void; fail: () => void }[] = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Shows>((resolve, reject) =>
        loads.push({ done: () => resolve(Shows), fail: () => reject(new Error("no such chunk")) }),
      ),
  );
  return { load, loads };
}

const shown = () => root.querySelector(".shown")?.textContent;

describe("a page loaded when first shown", () => {
  it("shows an empty view while its code loads, then the page with the props it was given meanwhile", async () => {
    const { load, loads } = heldLoad();
    const Page = lazyPage(load);
    render(h(Page, { word: "first" }), root);
    await waitFor("the load", () => loads.length === 1);
    await settle();
    expect(root.querySelector("section.view")?.getAttribute("aria-busy")).toBe("true");
    expect(shown()).toBeUndefined();
    render(h(Page, { word: "later" }), root);
    loads[0].done();
    await waitFor("the page", () => shown() === "later");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("fetches once for every showing, and draws at once after the first", async () => {
    const { load, loads } = heldLoad();
    const Page = lazyPage(load);
    const preloaded = Page.load();
    render(h(Page, { word: "one" }), root);
    loads[0].done();
    await preloaded;
    await waitFor("the page", () => shown() === "one");
    render(null, root);
    render(h(Page, { word: "two" }), root);
    expect(shown()).toBe("two");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("says so when the code does not load, and tries again at the next showing", async () => {
    const { load, loads } = heldLoad();
    const Page = lazyPage(load);
    render(h(Page, { word: "x" }), root);
    await waitFor("the load", () => loads.length === 1);
    loads[0].fail();
    await waitFor("the failure", () => root.textContent?.includes("This page could not be opened."));
    render(null, root);
    render(h(Page, { word: "y" }), root);
    await waitFor("a second load", () => load.mock.calls.length === 2);
    loads[1].done();
    await waitFor("the page", () => shown() === "y");
  });
});

describe("the sidebar", () => {
  it("tells of a page's button as the pointer or the focus comes to it, before the click", () => {
    const near = vi.fn();
    const go = vi.fn();
    render(h(Sidebar, { page: "home", onGo: go, onNear: near }), root);
    const button = (title: string) =>
      [...root.querySelectorAll<HTMLButtonElement>(".nav-item")].find((b) => b.textContent === title)!;
    button("Notes").dispatchEvent(new Event("pointerenter"));
    button("Snippets").focus();
    expect(near.mock.calls).toEqual([["notes"], ["snippets"]]);
    expect(go).not.toHaveBeenCalled();
  });
});
