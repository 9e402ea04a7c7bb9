// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { byText, click, fakeNative, findByText, pageRoot, settle, typeInto, waitFor } from "../testing";
import { ModelsPage } from "./ModelsPage";
import { EMPTY_QUESTION, questionProblem, readDiagrams, stepsText } from "./model";

let root: HTMLElement;
pageRoot((r) => (root = r));

const JPEG = "data:image/jpeg;base64,/9j/AAAA";

const item = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  question: `How does ${id} work?`,
  title: `Model ${id}`,
  subtitle: `How does ${id} work?`,
  steps: 4,
  fromScreen: false,
  updated: 1_700_000_000_000,
  hasPicture: true,
  ...extra,
});

const THREE = [
  item("a", { title: "Jet engine", subtitle: "", steps: 6 }),
  item("b", { title: "Wie funktioniert ein Wankelmotor? 漢字 🚀", subtitle: "Kreiskolben, Schritt für Schritt", hasPicture: false }),
  item("c", { title: "Heart valves", fromScreen: true, steps: 1 }),
];

async function showPage(replies: Record<string, unknown>) {
  const native = fakeNative({ diagrams_picture: JPEG, ...replies });
  render(h(ModelsPage, {}), root);
  await waitFor("the list to be read", () => native.of("diagrams_list").length > 0);
  await settle();
  return native;
}

const titles = () => [...root.querySelectorAll(".models-title")].map((e) => e.textContent);
const tile = (title: string) => findByText(root, ".models-title", title)!.closest(".models-tile")!;
const question = () => root.querySelector<HTMLInputElement>(".models-question")!;
const build = () => byText(root, "button", "Build in 3D");

describe("reading the list", () => {
  it("keeps items with an id once, in the native order, and the deleted title", () => {
    const list = readDiagrams({
      items: [item("b"), null, { title: "no id" }, item("a", { steps: -2, updated: "x" }), item("b")],
      deleted: "Old gearbox",
    });
    expect(list.items.map((i) => i.id)).toEqual(["b", "a"]);
    expect(list.items[1]).toMatchObject({ steps: 0, updated: 0 });
    expect(list.deleted).toBe("Old gearbox");
    expect(readDiagrams({ items: [], deleted: 3 }).deleted).toBeNull();
    expect(readDiagrams([item("a")])).toEqual({ items: [], deleted: null });
    expect(readDiagrams(null)).toEqual({ items: [], deleted: null });
  });

  it.each([
    ["nothing", "", EMPTY_QUESTION],
    ["only blanks", " \n\t ", EMPTY_QUESTION],
    ["4000 letters", "a".repeat(4000), ""],
    ["4000 letters between blanks", "  " + "a".repeat(4000) + "  ", ""],
    ["4001 letters", "a".repeat(4001), EMPTY_QUESTION],
    // Counted in characters: 4000 letters outside the first plane are 8000 UTF-16 units.
    ["4000 rockets", "🚀".repeat(4000), ""],
    ["4001 rockets", "🚀".repeat(4001), EMPTY_QUESTION],
    ["a few words", "a gearbox", ""],
  ])("a request of %s is refused with %j", (_, typed, problem) => {
    expect(questionProblem(typed)).toBe(problem);
  });

  it("names the number of steps", () => {
    expect([0, 1, 2].map(stepsText)).toEqual(["No steps", "1 step", "2 steps"]);
  });
});

describe("the 3D models page", () => {
  it("shows a tile per model with its picture, subtitle and kind, non-ASCII titles as given", async () => {
    const native = await showPage({ diagrams_list: { items: THREE, deleted: null } });
    expect(root.querySelector("h1")!.textContent).toBe("3D models");
    expect(titles()).toEqual(["Jet engine", "Wie funktioniert ein Wankelmotor? 漢字 🚀", "Heart valves"]);
    await waitFor("the pictures", () => root.querySelectorAll("img.models-picture").length === 2);
    // Only the models that have a picture are asked for one.
    expect(native.of("diagrams_picture").map((c) => c.args.id)).toEqual(["a", "c"]);
    expect(tile("Jet engine").querySelector("img")!.getAttribute("src")).toBe(JPEG);
    expect(tile("Jet engine").querySelector(".models-subtitle")).toBeNull();
    expect(tile("Jet engine").querySelector(".models-kind")!.textContent).toBe("6 steps");
    const wankel = tile("Wie funktioniert ein Wankelmotor? 漢字 🚀");
    expect(wankel.querySelector("img")).toBeNull();
    expect(wankel.querySelector(".models-subtitle")!.textContent).toBe("Kreiskolben, Schritt für Schritt");
    expect(root.querySelector(".models-empty")).toBeNull();
  });

  it("shows no picture whose reply is not a JPEG data URL", async () => {
    await showPage({ diagrams_list: { items: [item("a")], deleted: null }, diagrams_picture: "javascript:alert(1)" });
    await settle();
    expect(root.querySelector("img")).toBeNull();
    expect(root.querySelector(".models-picture-none")).not.toBeNull();
  });

  it("says so when there is nothing yet", async () => {
    await showPage({ diagrams_list: { items: [], deleted: null } });
    expect(root.querySelector(".models-empty")!.textContent).toContain("No 3D models yet.");
    expect(root.querySelector(".models-tile")).toBeNull();
  });

  it("says why the list could not be read, and reads it again on Try again", async () => {
    const native = await showPage({
      diagrams_list: () => {
        throw "Could not read the 3D models.";
      },
    });
    expect(root.querySelector(".models-failed")!.textContent).toContain("Could not read the 3D models.");
    expect(root.querySelector(".models-empty")).toBeNull();
    native.replies.diagrams_list = { items: [item("a")], deleted: null };
    click(byText(root, "button", "Try again"));
    await waitFor("the tile", () => root.querySelector(".models-tile"));
    expect(root.querySelector(".models-failed")).toBeNull();
  });

  it("builds what is typed, and refuses an empty request without asking the native side", async () => {
    const native = await showPage({ diagrams_list: { items: [], deleted: null }, diagrams_make: null });
    typeInto(question(), "   ");
    click(build());
    await settle();
    expect(native.of("diagrams_make")).toEqual([]);
    expect(root.querySelector(".models-error")!.textContent).toBe("Type what brisklet should build in 3D.");

    typeInto(question(), "  How does a gearbox work? ⚙️ ");
    click(build());
    await settle();
    expect(native.of("diagrams_make").map((c) => c.args)).toEqual([{ question: "How does a gearbox work? ⚙️" }]);
    expect(root.querySelector(".models-error")).toBeNull();
    expect(question().value).toBe("");
    expect(root.querySelector(".models-note")).not.toBeNull();
    // The finished model arrives with "diagrams-changed".
    native.replies.diagrams_list = { items: [item("g")], deleted: null };
    native.emit("diagrams-changed", null);
    await waitFor("the new tile", () => root.querySelector(".models-tile"));
    expect(root.querySelector(".models-note")).toBeNull();
  });

  it("shows the native side's sentence when a request is refused, and keeps what was typed", async () => {
    await showPage({
      diagrams_list: { items: [], deleted: null },
      diagrams_make: () => {
        throw "Type what brisklet should build in 3D.";
      },
    });
    typeInto(question(), "x".repeat(10));
    click(build());
    await waitFor("the error", () => root.querySelector(".models-error"));
    expect(root.querySelector(".models-error")!.textContent).toBe("Type what brisklet should build in 3D.");
    expect(question().value).toBe("x".repeat(10));
  });

  it("opens a model and makes one again, and shows the sentence of a failure", async () => {
    const gone = "That 3D diagram is no longer here.";
    const native = await showPage({
      diagrams_list: { items: THREE, deleted: null },
      diagrams_open: (args: Record<string, unknown>) => {
        if (args.id === "b") throw gone;
        return null;
      },
      diagrams_make_again: null,
    });
    click(tile("Jet engine").querySelector(".models-open")!);
    await settle();
    expect(native.of("diagrams_open").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(root.querySelector(".models-error")).toBeNull();

    click(tile("Wie funktioniert ein Wankelmotor? 漢字 🚀").querySelector(".models-open")!);
    await waitFor("the error", () => root.querySelector(".models-error"));
    expect(root.querySelector(".models-error")!.textContent).toBe(gone);

    click(byText(tile("Jet engine"), "button", "Make again"));
    await settle();
    expect(native.of("diagrams_make_again").map((c) => c.args)).toEqual([{ id: "a" }]);
    // A model made about the screen cannot be made again from here.
    expect(findByText(tile("Heart valves"), "button", "Make again")).toBeUndefined();
    expect(tile("Heart valves").querySelector(".models-kind")!.textContent).toBe("From your screen");
  });

  it("deletes with an Undo that brings the model back", async () => {
    const native = await showPage({ diagrams_list: { items: THREE, deleted: null }, diagrams_delete: null, diagrams_undo: null });
    native.replies.diagrams_list = { items: [THREE[1], THREE[2]], deleted: "Jet engine" };
    click(byText(tile("Jet engine"), "button", "Delete"));
    await settle();
    expect(native.of("diagrams_delete").map((c) => c.args)).toEqual([{ id: "a" }]);
    expect(titles()).not.toContain("Jet engine");
    const bar = root.querySelector(".models-undo")!;
    expect(bar.textContent).toContain("Jet engine deleted.");

    native.replies.diagrams_list = { items: THREE, deleted: null };
    click(byText(bar, "button", "Undo"));
    await settle();
    expect(native.of("diagrams_undo").length).toBe(1);
    expect(root.querySelector(".models-undo")).toBeNull();
    expect(titles()).toContain("Jet engine");
  });

  it("takes the Undo away when the native side ends it, and makes a shown delete final on leaving", async () => {
    const native = await showPage({ diagrams_list: { items: [THREE[1]], deleted: "Jet engine" }, diagrams_commit: null });
    expect(root.querySelector(".models-undo")).not.toBeNull();
    render(null, root);
    await waitFor("the commit", () => native.of("diagrams_commit").length === 1);

    // After the undo time the list says nothing is deleted: no Undo, and nothing to commit.
    render(h(ModelsPage, {}), root);
    await waitFor("the list", () => root.querySelector(".models-undo"));
    native.replies.diagrams_list = { items: [THREE[1]], deleted: null };
    native.emit("diagrams-changed", null);
    await waitFor("the Undo to go", () => root.querySelector(".models-undo") === null);
    const unlistened = native.of("plugin:event|unlisten").length;
    render(null, root);
    // The page's listeners go in the same clean-up that would commit.
    await waitFor("the page to let go of its events", () => native.of("plugin:event|unlisten").length >= unlistened + 2);
    expect(native.of("diagrams_commit").length).toBe(1);
  });

  it("shows a new picture when the stage sends one", async () => {
    const native = await showPage({ diagrams_list: { items: [item("a", { hasPicture: false })], deleted: null } });
    expect(root.querySelector("img")).toBeNull();
    native.replies.diagrams_list = { items: [item("a")], deleted: null };
    native.emit("diagram-picture", "a");
    await waitFor("the picture", () => root.querySelector("img.models-picture"));
    expect(native.of("diagrams_picture").map((c) => c.args)).toEqual([{ id: "a" }]);
  });

  it("shows only the answer to the latest list request", async () => {
    let answer: (v: unknown) => void = () => {};
    const native = await showPage({ diagrams_list: { items: [item("a")], deleted: null } });
    native.replies.diagrams_list = () => new Promise((r) => (answer = r));
    native.emit("diagrams-changed", null);
    const slow = answer;
    native.replies.diagrams_list = { items: [item("new")], deleted: null };
    native.emit("diagrams-changed", null);
    await waitFor("the newer list", () => titles().includes("Model new"));
    slow({ items: [item("stale")], deleted: null });
    await settle();
    expect(titles()).toEqual(["Model new"]);
  });
});
