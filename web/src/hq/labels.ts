// Where the stage puts the labels of parts: each sits above and beside the point it names
// (on the side away from the card's middle), and a label that would cover one already
// placed moves up or down, a line at a time, to the nearest clear place on the card.

export interface LabelWant {
  /** The point on the card the label names. */
  x: number;
  y: number;
  /** The label's size. */
  w: number;
  h: number;
}

/** A label's place: the middle of its bottom edge. */
export interface LabelPlace {
  left: number;
  top: number;
}

const GAP = 4;
const TOP = 34;

export function placeLabels(wants: LabelWant[], width: number, height: number): LabelPlace[] {
  const out: LabelPlace[] = wants.map(() => ({ left: 0, top: 0 }));
  const placed: { x: number; y: number; w: number; h: number }[] = [];
  const clash = (x: number, y: number, w: number, h: number) =>
    placed.some((p) => x < p.x + p.w + GAP && p.x < x + w + GAP && y < p.y + p.h + GAP && p.y < y + h + GAP);
  // Top to bottom, so that the same scene from the same view always comes out the same.
  const order = wants.map((_, i) => i).sort((a, b) => wants[a].y - wants[b].y || wants[a].x - wants[b].x || a - b);
  for (const i of order) {
    const { x, y, w, h } = wants[i];
    const left = x + 40 * Math.sign(x - width / 2 || 1);
    const wanted = Math.max(TOP, y - 46);
    const lowest = Math.max(TOP, height);
    let top = wanted;
    for (let k = 0; k <= 24; k++) {
      const tries = k === 0 ? [wanted] : [wanted - k * (h + GAP) / 2, wanted + k * (h + GAP) / 2];
      const ok = tries.find((t) => t - h >= 0 && t <= lowest && !clash(left - w / 2, t - h, w, h));
      if (ok !== undefined) {
        top = ok;
        break;
      }
    }
    placed.push({ x: left - w / 2, y: top - h, w, h });
    out[i] = { left, top };
  }
  return out;
}
