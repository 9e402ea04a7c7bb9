import { describe, expect, it } from "vitest";
import { Diagram, LineReader, parseLine, type Fields } from "./model";

function diagram(lines: Fields[]): Diagram {
  const d = new Diagram();
  for (const l of lines) expect(d.add(l)).toBeNull();
  return d;
}

const fieldsOf = (d: Diagram, k: number, id: string) => d.view(k).parts.find((p) => p.id === id)?.fields;

describe("LineReader", () => {
  it("gives whole lines only, whatever the pieces, and the last line at the end", () => {
    const r = new LineReader();
    expect(r.push('{"t":"sce')).toEqual([]);
    expect(r.push('ne"}\n{"t":"step"')).toEqual(['{"t":"scene"}']);
    expect(r.push(',"title":"a"}\n\n')).toEqual(['{"t":"step","title":"a"}', ""]);
    expect(r.push('{"t":"box","id":"x"}')).toEqual([]);
    expect(r.finish()).toEqual(['{"t":"box","id":"x"}']);
    expect(r.finish()).toEqual([]);
  });
});

describe("parseLine", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["not json", "a line that is not JSON: not json"],
    ["[1,2]", "a line that is not an object"],
    ['{"type":"box"}', 'a line without "t"'],
  ])("%j", (line, want) => {
    expect(parseLine(line)).toEqual(want);
  });

  it("reads an object line", () => {
    expect(parseLine(' {"t":"box","id":"a"} ')).toEqual({ t: "box", id: "a" });
  });
});

describe("Diagram", () => {
  const scene: Fields[] = [
    { t: "scene", title: "T", layout: "sequence" },
    { t: "box", id: "a", label: "A", sub: "idle" },
    { t: "box", id: "b", label: "B" },
    { t: "step", title: "one", caption: "first" },
    { t: "step", title: "two", caption: "second" },
    { t: "link", id: "ab", from: "a", to: "b" },
    { t: "set", id: "a", sub: "busy" },
    { t: "hl", ids: ["b"] },
    { t: "focus", ids: ["a"] },
    { t: "send", link: "ab" },
    { t: "step", title: "three", caption: "" },
    { t: "del", id: "b" },
  ];

  it("reads the head, with the sequence's default direction", () => {
    expect(diagram(scene).head).toEqual({ title: "T", layout: "sequence", dir: "down" });
    expect(diagram([{ t: "scene", layout: "odd", dir: "sideways" }]).head).toEqual({ title: "", layout: "graph", dir: "right" });
  });

  it("keeps what earlier steps drew and applies each step's changes from then on", () => {
    const d = diagram(scene);
    expect(d.view(0).parts.map((p) => p.id)).toEqual(["a", "b"]);
    expect(d.view(1).parts.map((p) => p.id)).toEqual(["a", "b", "ab"]);
    expect(fieldsOf(d, 0, "a")?.sub).toBe("idle");
    expect(fieldsOf(d, 1, "a")?.sub).toBe("busy");
    // Removing a part takes the links that end at it along.
    expect(d.view(2).parts.map((p) => p.id)).toEqual(["a"]);
    expect(fieldsOf(d, 2, "a")?.sub).toBe("busy");
  });

  it("marks, focuses and sends only in their own step", () => {
    const d = diagram(scene);
    const v1 = d.view(1);
    expect([...v1.hl]).toEqual(["b"]);
    expect([...v1.focus]).toEqual(["a"]);
    expect(v1.sends).toEqual(["ab"]);
    expect([...v1.fresh].sort()).toEqual(["a", "ab"]);
    const v2 = d.view(2);
    expect(v2.hl.size + v2.focus.size + v2.sends.length).toBe(0);
  });

  it("treats a part given again under its id as a change of that part", () => {
    const d = diagram([
      { t: "box", id: "a", label: "A" },
      { t: "step", title: "s" },
      { t: "box", id: "a", label: "A2" },
    ]);
    expect(d.parts.size).toBe(1);
    expect(fieldsOf(d, -1, "a")?.label).toBe("A");
    expect(fieldsOf(d, 0, "a")?.label).toBe("A2");
  });

  it("gives parts without an id one of their own and reports unknown types", () => {
    const d = new Diagram();
    expect(d.add({ t: "link", from: "a", to: "b" })).toBeNull();
    expect(d.add({ t: "link", from: "b", to: "a" })).toBeNull();
    expect(d.parts.size).toBe(2);
    expect(d.add({ t: "wobble" })).toBe('an unknown line type "wobble"');
  });

  it("does nothing with changes to parts that are not there", () => {
    const d = diagram([{ t: "step", title: "s" }, { t: "set", id: "x", label: "y" }, { t: "row", id: "x", value: 1 }, { t: "del", id: "x" }]);
    expect(d.view(0).parts).toEqual([]);
  });

  // "row" and "del" with "at" on each kind of list.
  it.each([
    ["record: a key is replaced", { t: "record", id: "r", rows: [["a", "1"], ["b", "2"]] }, { t: "row", id: "r", at: "b", value: "3" }, "rows", [["a", "1"], ["b", "3"]]],
    ["record: a new key is added", { t: "record", id: "r", rows: [["a", "1"]] }, { t: "row", id: "r", at: "c", value: "9" }, "rows", [["a", "1"], ["c", "9"]]],
    ["cells: a position is replaced", { t: "cells", id: "c", cells: [1, 2, 3] }, { t: "row", id: "c", at: 1, value: 7 }, "cells", [1, 7, 3]],
    ["cells: a position past the end is added", { t: "cells", id: "c", cells: [1] }, { t: "row", id: "c", at: 5, value: 2 }, "cells", [1, 2]],
    ["stack: a push goes on top", { t: "stack", id: "s", items: ["a", "b"] }, { t: "row", id: "s", value: "c" }, "items", ["c", "a", "b"]],
    ["stack: a pop takes the top", { t: "stack", id: "s", items: ["a", "b"] }, { t: "del", id: "s", at: 0 }, "items", ["b"]],
    ["queue: a new item joins at the back", { t: "queue", id: "q", items: ["a"] }, { t: "row", id: "q", value: "b" }, "items", ["a", "b"]],
    ["list: the last item by a negative position", { t: "list", id: "l", items: ["a", "b"] }, { t: "del", id: "l", at: -1 }, "items", ["a"]],
    ["table: a row by its first cell", { t: "table", id: "t", rows: [["x", 1], ["y", 2]] }, { t: "del", id: "t", at: "x" }, "rows", [["y", 2]]],
  ])("%s", (_name, part, change, field, want) => {
    const d = diagram([part as Fields, { t: "step", title: "s" }, change as Fields]);
    expect(fieldsOf(d, 0, String((part as Fields).id))?.[field]).toEqual(want);
    // The step before is untouched.
    expect(fieldsOf(d, -1, String((part as Fields).id))?.[field]).toEqual((part as Fields)[field as keyof typeof part]);
  });

  it("grows and prunes a tree by its nodes' labels or ids", () => {
    const d = diagram([
      { t: "tree", id: "t", root: { label: "root", kids: [{ label: "a" }, { id: "bb", label: "b" }] } },
      { t: "step", title: "grow" },
      { t: "row", id: "t", at: "bb", value: { label: "c" } },
      { t: "step", title: "prune" },
      { t: "del", id: "t", at: "a" },
    ]);
    expect(fieldsOf(d, 0, "t")?.root).toEqual({ label: "root", kids: [{ label: "a" }, { id: "bb", label: "b", kids: [{ label: "c" }] }] });
    expect(fieldsOf(d, 1, "t")?.root).toEqual({ label: "root", kids: [{ id: "bb", label: "b", kids: [{ label: "c" }] }] });
    expect(fieldsOf(d, -1, "t")?.root).toEqual({ label: "root", kids: [{ label: "a" }, { id: "bb", label: "b" }] });
  });

  it("highlights the entry a row changed", () => {
    const d = diagram([{ t: "cells", id: "c", cells: [1, 2] }, { t: "step", title: "s" }, { t: "row", id: "c", at: 1, value: 5 }]);
    expect([...d.view(0).hlItems]).toEqual(["c\u00001"]);
  });

  it("sizes a part by every state it takes", () => {
    const d = diagram([{ t: "box", id: "a", label: "A" }, { t: "step", title: "s" }, { t: "set", id: "a", label: "much longer" }]);
    expect(d.versions("a").map((f) => f.label)).toEqual(["A", "much longer"]);
  });
});
