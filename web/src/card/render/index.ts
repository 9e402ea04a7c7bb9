// The card's drawing engine: reads a drawing script and draws the picture after any step
// (and a words script as its card). The card page feeds it line by line as the answer
// streams in; the export page loads a whole script and seeks from step to step. Both get
// the same SVG for the same step.
import { parseScript, type ScriptLine } from "../script";
import { drawStep } from "./draw";
import { Scene, type StepInfo } from "./scene";
import { mount, toMarkup, type DocLike, type ElementLike, type NodeLike, type VElement } from "./vnode";

export { Scene } from "./scene";
export type { CardHead, Point, Shape, StepInfo, StepState } from "./scene";
export { isPathData, textWidth, wrapText } from "./draw";
export { ICON_NAMES } from "./icons";
export { COLOURS, TEXT_SIZES } from "./tables";
export { renderWords, WordsCard } from "./words";
export { mount, toMarkup } from "./vnode";
export type { VElement, VNode } from "./vnode";

export class CardRenderer {
  readonly scene = new Scene();

  /** A renderer holding a whole script (a stored answer). */
  static fromScript(script: string): CardRenderer {
    const r = new CardRenderer();
    for (const line of parseScript(script).lines) r.add(line);
    return r;
  }

  /** Takes one line of the script; false when it is not part of a drawing. */
  add(line: ScriptLine): boolean {
    return this.scene.add(line);
  }

  get stepCount(): number {
    return this.scene.steps.length;
  }

  step(k: number): StepInfo | undefined {
    return this.scene.steps[k]?.info;
  }

  /** The drawing exactly as it stands after step `k`. */
  seek(k: number, markFresh = false): VElement {
    return drawStep(this.scene, k, { markFresh });
  }

  /** The same, as SVG text. */
  svg(k: number): string {
    return toMarkup(this.seek(k));
  }
}

/** Where the page keeps the drawing: nodes of unchanged shapes stay as they are. */
export interface SurfaceHost extends ElementLike {
  replaceChildren(...nodes: NodeLike[]): void;
}

/**
 * Puts a drawing into a host element. Shapes whose key is unchanged keep their nodes, so
 * a shape that is being drawn in is not restarted by the next line of the same step.
 */
export class DrawingSurface {
  private keep = new Map<string, NodeLike>();

  constructor(
    private readonly host: SurfaceHost,
    private readonly doc: DocLike,
  ) {}

  show(tree: VElement): void {
    const fresh = mount({ ...tree, children: [] }, this.doc) as ElementLike & SurfaceHost;
    const nextKeep = new Map<string, NodeLike>();
    const layers: NodeLike[] = [];
    for (const layer of tree.children) {
      if (typeof layer === "string") continue;
      const el = mount({ ...layer, children: [] }, this.doc, true) as ElementLike & SurfaceHost;
      const kids: NodeLike[] = [];
      for (const child of layer.children) {
        const key = typeof child === "string" ? undefined : child.key;
        const old = key === undefined ? undefined : this.keep.get(key);
        const node = old ?? mount(child, this.doc, true);
        if (key !== undefined) nextKeep.set(key, node);
        kids.push(node);
      }
      el.replaceChildren(...kids);
      layers.push(el);
    }
    fresh.replaceChildren(...layers);
    this.host.replaceChildren(fresh);
    this.keep = nextKeep;
  }

  clear(): void {
    this.host.replaceChildren();
    this.keep.clear();
  }
}
