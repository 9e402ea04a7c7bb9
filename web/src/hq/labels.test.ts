import { describe, expect, it } from "vitest";
import { placeLabels, type LabelWant } from "./labels";

function boxes(wants: LabelWant[], width = 800, height = 600) {
  return placeLabels(wants, width, height).map((p, i) => ({ x: p.left - wants[i].w / 2, y: p.top - wants[i].h, w: wants[i].w, h: wants[i].h }));
}

function touching(b: ReturnType<typeof boxes>): number {
  let n = 0;
  for (let i = 0; i < b.length; i++)
    for (let j = i + 1; j < b.length; j++)
      if (b[i].x < b[j].x + b[j].w + 1 && b[j].x < b[i].x + b[i].w + 1 && b[i].y < b[j].y + b[j].h + 1 && b[j].y < b[i].y + b[i].h + 1) n++;
  return n;
}

describe("stage labels", () => {
  it.each<[string, LabelWant[]]>([
    // The jet engine's step with the whole model and its combustion chamber named.
    ["two parts close together", [{ x: 300, y: 300, w: 80, h: 20 }, { x: 330, y: 310, w: 150, h: 20 }]],
    ["three on one point", [0, 1, 2].map(() => ({ x: 500, y: 200, w: 120, h: 20 }))],
    ["a label near the top", [{ x: 200, y: 40, w: 90, h: 20 }, { x: 210, y: 42, w: 90, h: 20 }]],
  ])("%s: none touch", (_name, wants) => {
    expect(touching(boxes(wants))).toBe(0);
  });

  it("leaves a lone label where it always was", () => {
    expect(placeLabels([{ x: 600, y: 300, w: 80, h: 20 }], 800, 600)).toEqual([{ left: 640, top: 254 }]);
    expect(placeLabels([{ x: 100, y: 50, w: 80, h: 20 }], 800, 600)).toEqual([{ left: 60, top: 34 }]);
  });
});
