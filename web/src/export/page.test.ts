import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { DRAW_IN, ExportPage, readExportCall, type ExportShow, type ExportView } from "./page";

const sample = (name: string) => readFileSync(resolve(import.meta.dirname, `../../../resources/samples/${name}.jsonl`), "utf8");

class FakeView implements ExportView {
  shows: ExportShow[] = [];
  page: [number, number] | null = null;
  time = -1;
  drawMs = 2150;
  paints = 0;
  show(s: ExportShow) {
    this.shows.push(s);
  }
  prepareAnimation(gap: number) {
    expect(gap).toBe(DRAW_IN.gapMs);
    return this.drawMs;
  }
  seek(ms: number) {
    this.time = ms;
  }
  async fontsReady() {}
  async paint() {
    this.paints++;
  }
  setPageSize(w: number, h: number) {
    this.page = [w, h];
  }
  get last(): ExportShow {
    return this.shows[this.shows.length - 1];
  }
}

describe("export calls", () => {
  it("reads only calls with a positive whole id and a name", () => {
    expect(readExportCall({ id: 3, fn: "seek", args: [10] })).toEqual({ id: 3, fn: "seek", args: [10] });
    expect(readExportCall({ id: 3, fn: "frame" })).toEqual({ id: 3, fn: "frame", args: [] });
    for (const bad of [null, [], { id: 0, fn: "x" }, { id: 1.5, fn: "x" }, { id: 2 }, "call"]) expect(readExportCall(bad)).toBeNull();
  });

  it("loads a drawing in the export look and answers its size and steps", async () => {
    const view = new FakeView();
    const page = new ExportPage(view);
    const reply = (await page.run("load", [sample("f35"), "How does the F-35B hover?", true])) as Record<string, number>;
    expect(reply.steps).toBeGreaterThan(1);
    // 520 × 380 at full size, with the chrome of the export look around it.
    expect(reply).toEqual({ width: 520 + 48, height: 380 + 92 + 76 + 30 + 48, steps: reply.steps });
    expect(view.page).toEqual([reply.width, reply.height]);
    expect(view.last.brand).toBe(true);
    expect(view.last.question).toBe("How does the F-35B hover?");
    expect(view.last.title).toBe("how the f-35b hovers");
    expect(view.last.drawing?.tag).toBe("svg");
    expect(view.paints).toBe(1);
    // Without export mode the product's mark stays off.
    const plain = (await page.run("load", [sample("f35"), "q", false])) as Record<string, number>;
    expect(plain.height).toBe(reply.height - 30);
    expect(view.last.brand).toBe(false);
  });

  it("shows a step, clamped, and animates it only when asked", async () => {
    const view = new FakeView();
    const page = new ExportPage(view);
    const { steps } = (await page.run("load", [sample("f35"), "q", true])) as { steps: number };
    expect(await page.run("step", [99, false])).toEqual({ duration: 0, drawn: false, loops: false });
    expect(view.last.index).toBe(steps - 1);
    expect(view.last.animate).toBe(false);
    expect(await page.run("step", [-4, true])).toEqual({ duration: 2150 + DRAW_IN.holdMs, drawn: true, loops: false });
    expect(view.last.index).toBe(0);
    expect(view.last.animate).toBe(true);
    expect(view.last.stepTitle).toBe("A jet that can stand still in the air");
    expect(view.time).toBe(0);
    expect(await page.run("seek", [1000])).toBe(false);
    expect(view.time).toBe(1000);
    expect(await page.run("seek", [2150])).toBe(true);
    expect(await page.run("frame", [])).toBe(true);
  });

  it("treats a words answer as one step with nothing to draw in", async () => {
    const view = new FakeView();
    const page = new ExportPage(view);
    const reply = (await page.run("load", [sample("inflation"), "Why do prices rise?", true])) as Record<string, number>;
    expect(reply.steps).toBe(1);
    expect(view.last.family).toBe("words");
    expect(await page.run("step", [0, true])).toEqual({ duration: 0, drawn: false, loops: false });
    expect(await page.run("seek", [0])).toBe(true);
  });

  it("refuses a call it does not know", async () => {
    const page = new ExportPage(new FakeView());
    await expect(page.run("print", [])).rejects.toThrow("no export call print");
  });
});
