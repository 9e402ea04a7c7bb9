// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it } from "vitest";
import { click, fakeNative, pageRoot, settle, typeInto, waitFor } from "../testing";
import { LibraryPage } from "./LibraryPage";
import { aboutOf, pictureOf, readLibrary, search } from "./model";

let root: HTMLElement;
pageRoot((r) => (root = r));

const entries = [
  { id: "heart", name: "Heart", detail: "the four chambers and the great vessels", parts: ["left ventricle", "aorta"] },
  { id: "jet_engine", name: "Jet engine", detail: "", parts: ["fan", "compressor", "combustion chamber", "turbine"] },
  { id: "part_screw_nut", name: "Screw nut", detail: "", parts: ["thread"] },
  { id: "earth_layers", name: "Couches de la Terre", detail: "écorce et noyau", parts: [] },
];

async function showPage(replies: Record<string, unknown>) {
  const native = fakeNative(replies);
  render(h(LibraryPage, {}), root);
  await waitFor("the list to be read", () => native.of("library_list").length > 0);
  await settle();
  return native;
}

const names = () => [...root.querySelectorAll(".library-name")].map((e) => e.textContent);

describe("reading the list", () => {
  it("keeps entries with an id, in their order, and only text parts", () => {
    const list = readLibrary([entries[0], null, { name: "no id" }, { id: "x", parts: ["a", 3, null], name: "" }, "bad"]);
    expect(list).toEqual([entries[0], { id: "x", name: "x", detail: "", parts: ["a"] }]);
    expect(readLibrary({ id: "heart" })).toEqual([]);
  });

  it.each([
    ["", ["heart", "jet_engine", "part_screw_nut", "earth_layers"]],
    ["   ", ["heart", "jet_engine", "part_screw_nut", "earth_layers"]],
    ["JET", ["jet_engine"]],
    ["turbine fan", ["jet_engine"]],
    ["turbine heart", []],
    ["screw_nut", []],
    ["screw nut", ["part_screw_nut"]],
    ["ventricle", ["heart"]],
    ["great vessels", ["heart"]],
    ["ecorce", ["earth_layers"]],
    ["TERRE", ["earth_layers"]],
  ])("the search %j keeps %j", (query, ids) => {
    expect(search(readLibrary(entries), query).map((i) => i.id)).toEqual(ids);
  });

  it("tells the detail, else the number of parts, and where the picture is", () => {
    const [heart, jet, nut, earth] = readLibrary(entries);
    expect(aboutOf(heart)).toBe("The four chambers and the great vessels");
    expect(aboutOf(jet)).toBe("4 parts");
    expect(aboutOf(nut)).toBe("1 part");
    expect(aboutOf({ ...earth, detail: "" })).toBe("");
    expect(pictureOf("part_screw_nut")).toBe("/library/part_screw_nut.jpg");
  });
});

describe("the Library page", () => {
  it("shows every model with its picture and opens the one clicked", async () => {
    const native = await showPage({ library_list: entries, library_open: null });
    expect(names()).toEqual(["Heart", "Jet engine", "Screw nut", "Couches de la Terre"]);
    const pictures = [...root.querySelectorAll("img.library-picture")].map((i) => i.getAttribute("src"));
    expect(pictures).toEqual(entries.map((e) => `/library/${e.id}.jpg`));
    click(root.querySelectorAll(".library-open")[1]);
    await settle();
    expect(native.of("library_open").map((c) => c.args)).toEqual([{ id: "jet_engine" }]);
    expect(root.querySelector(".library-error")).toBeNull();
  });

  it("shows a neutral tile where a picture is missing", async () => {
    await showPage({ library_list: entries });
    const img = root.querySelectorAll("img.library-picture")[0];
    img.dispatchEvent(new Event("error"));
    await settle();
    const none = root.querySelector(".library-picture-none");
    expect(none?.textContent).toBe("H");
    expect(root.querySelectorAll("img.library-picture")).toHaveLength(3);
  });

  it("narrows the grid as the search is typed, and says when nothing matches", async () => {
    await showPage({ library_list: entries });
    const field = root.querySelector<HTMLInputElement>(".library-search")!;
    typeInto(field, "turbine");
    await settle();
    expect(names()).toEqual(["Jet engine"]);
    typeInto(field, "  zebra ");
    await settle();
    expect(names()).toEqual([]);
    expect(root.querySelector(".view-empty")?.textContent).toBe("No model matches “zebra”.");
    typeInto(field, "");
    await settle();
    expect(names()).toHaveLength(4);
  });

  it("says the library's own failure when a model does not open", async () => {
    await showPage({
      library_list: entries,
      library_open: () => {
        throw "That model is not in the library.";
      },
    });
    click(root.querySelectorAll(".library-open")[0]);
    await waitFor("the failure", () => root.querySelector(".library-error"));
    expect(root.querySelector(".library-error")?.textContent).toBe("That model is not in the library.");
  });

  it("says when the library is empty", async () => {
    await showPage({ library_list: [] });
    expect(root.querySelector(".view-empty")?.textContent).toBe("The library is empty.");
    expect(root.querySelector(".library-grid")).toBeNull();
  });
});
