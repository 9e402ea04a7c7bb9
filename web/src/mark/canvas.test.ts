import { describe, expect, it } from "vitest";
import { StrokeCanvas, type Pen, type Surface } from "./canvas";

// A canvas that, as WebKit's does, has pixels only once something was drawn on it since its
// size was last set.
function fakeCanvas() {
  const state = { pixels: false, drawn: [] as string[] };
  let width = 300;
  let height = 150;
  const surface: Surface = {
    get width() {
      return width;
    },
    set width(w: number) {
      width = w;
      state.pixels = false;
    },
    get height() {
      return height;
    },
    set height(h: number) {
      height = h;
      state.pixels = false;
    },
    style: { width: "", height: "" },
  };
  const paint = (what: string) => () => {
    state.pixels = true;
    state.drawn.push(what);
  };
  const pen: Pen = {
    setTransform: () => {},
    clearRect: paint("clear"),
    beginPath: () => {},
    moveTo: () => {},
    lineTo: () => {},
    stroke: paint("stroke"),
    strokeStyle: "",
    lineWidth: 1,
    lineCap: "",
    lineJoin: "",
  };
  return { surface, pen, state };
}

describe("the stroke's canvas", () => {
  it("holds no pixels until a stroke is drawn, at any size", () => {
    const { surface, pen, state } = fakeCanvas();
    const canvas = new StrokeCanvas(surface, pen);
    canvas.fit(800, 600, 1);
    canvas.draw([]);
    canvas.fit(1920, 1080, 2);
    canvas.draw([]);
    expect(state.pixels).toBe(false);
    expect(state.drawn).toEqual([]);
    expect([surface.width, surface.height, surface.style.width]).toEqual([3840, 2160, "1920px"]);
  });

  it("lets the pixels go when the stroke goes, and draws a later stroke alone", () => {
    const { surface, pen, state } = fakeCanvas();
    const canvas = new StrokeCanvas(surface, pen);
    canvas.fit(800, 600, 1);
    canvas.draw([[10, 10]]);
    expect(state.pixels).toBe(true);
    expect(canvas.holdsPixels()).toBe(true);
    canvas.draw([[10, 10], [20, 20]]);
    expect(state.drawn).toEqual(["stroke", "clear", "stroke"]);
    canvas.draw([]);
    expect(state.pixels).toBe(false);
    expect(canvas.holdsPixels()).toBe(false);
    expect([surface.width, surface.height]).toEqual([800, 600]);
    canvas.draw([[5, 5], [6, 6]]);
    expect(state.drawn).toEqual(["stroke", "clear", "stroke", "stroke"]);
  });

  it("draws nothing without a context", () => {
    const { surface } = fakeCanvas();
    const canvas = new StrokeCanvas(surface, null);
    canvas.fit(800, 600, 1);
    canvas.draw([[1, 1]]);
    expect(canvas.holdsPixels()).toBe(false);
  });
});
