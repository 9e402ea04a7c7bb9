// The pointer page's logic: reading the "pointer" messages, where the label goes beside
// the dot, and a small controller that tells a view to point, move or hide. The view that
// draws into the document is here too, written against the few DOM calls it makes, so
// that tests can hand it a stand-in document.
import { invoke, listen } from "../bridge";

/** Where to point, in the window's logical points from its top-left corner. */
export interface PointerAt {
  x: number;
  y: number;
  label: string;
}

/**
 * The payload of "pointer": null hides the pointer, an object with finite x and y points
 * at that spot. Anything else is not a message of ours and yields undefined.
 */
export function readPointerMessage(payload: unknown): PointerAt | null | undefined {
  if (payload === null) return null;
  if (typeof payload !== "object" || Array.isArray(payload)) return undefined;
  const { x, y, label } = payload as Record<string, unknown>;
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y))
    return undefined;
  return { x, y, label: typeof label === "string" ? label : "" };
}

export interface Side {
  left: boolean; // the label sits left of the dot
  above: boolean; // the label sits above the dot
}

/** The label goes right of and below the dot unless that would run off the window. */
export function labelSide(
  at: { x: number; y: number },
  view: { width: number; height: number },
  label: { width: number; height: number },
  gap = 18,
): Side {
  return {
    left: at.x + gap + label.width > view.width && at.x - gap - label.width >= 0,
    above: at.y + gap + label.height > view.height && at.y - gap - label.height >= 0,
  };
}

export interface PointerView {
  /** Puts the pointer at `at`; `travel` when it glides there from where it was shown. */
  place(at: PointerAt, travel: boolean): void;
  hide(): void;
}

/** What the page does with each "pointer" message. */
export class PointerPage {
  private shown = false;

  constructor(private readonly view: PointerView) {}

  handle(payload: unknown): void {
    const message = readPointerMessage(payload);
    if (message === undefined) return;
    if (message === null) {
      if (this.shown) this.view.hide();
      this.shown = false;
      return;
    }
    // A pointer that was hidden appears at the new spot: the window may have moved to
    // another display in between, so gliding from the old spot would mean nothing.
    this.view.place(message, this.shown);
    this.shown = true;
  }

  get visible(): boolean {
    return this.shown;
  }
}

/** Listens to "pointer", then tells the native side the page is ready for it. */
export async function startPointerPage(view: PointerView): Promise<PointerPage> {
  const page = new PointerPage(view);
  await listen<unknown>("pointer", (payload) => page.handle(payload));
  await invoke("pointer_page_ready");
  return page;
}

// ---- Drawing ------------------------------------------------------------------------------

export interface StyleLike {
  [property: string]: string;
}
export interface ElementLike {
  className: string;
  textContent: string | null;
  readonly style: StyleLike | CSSStyleDeclaration;
  readonly offsetWidth: number;
  readonly offsetHeight: number;
  append(...children: this[]): void;
}
export interface DocumentLike<E extends ElementLike> {
  createElement(tag: "div"): E;
  readonly body: { append(...children: E[]): void };
}

const GLIDE = "transform 260ms cubic-bezier(0.3, 0.7, 0.3, 1)";

export const POINTER_CSS = `
  html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; pointer-events: none; }
  .pointer { position: fixed; left: 0; top: 0; will-change: transform; }
  .pointer .dot { position: absolute; left: -9px; top: -9px; width: 18px; height: 18px; border-radius: 50%;
                  background: #ff5a36; border: 2px solid #fff; box-sizing: border-box;
                  box-shadow: 0 0 0 6px rgba(255, 90, 54, 0.28), 0 2px 8px rgba(0, 0, 0, 0.35); }
  .pointer .label { position: absolute; max-width: 280px; padding: 5px 10px; border-radius: 8px;
                    background: rgba(24, 26, 32, 0.94); color: #f2f4f8; font: 13px/1.3 system-ui, sans-serif;
                    white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
                    box-shadow: 0 4px 14px rgba(0, 0, 0, 0.3); }
  .pointer .label:empty { display: none; }
`;

/** A dot with its label in a bubble beside it, inside `doc`'s body. */
export function domPointerView<E extends ElementLike>(
  doc: DocumentLike<E>,
  viewSize: () => { width: number; height: number },
): PointerView {
  const root = doc.createElement("div");
  root.className = "pointer";
  const dot = doc.createElement("div");
  dot.className = "dot";
  const label = doc.createElement("div");
  label.className = "label";
  root.append(dot, label);
  const style = root.style as StyleLike;
  style.display = "none";
  doc.body.append(root);

  return {
    place(at, travel) {
      // The label is written as text: it comes from the model.
      label.textContent = at.label;
      style.transition = travel ? GLIDE : "none";
      style.transform = `translate(${at.x}px, ${at.y}px)`;
      style.display = "block";
      const side = labelSide(at, viewSize(), {
        width: label.offsetWidth || 120,
        height: label.offsetHeight || 26,
      });
      const ls = label.style as StyleLike;
      ls.left = side.left ? "auto" : "18px";
      ls.right = side.left ? "18px" : "auto";
      ls.top = side.above ? "auto" : "10px";
      ls.bottom = side.above ? "10px" : "auto";
    },
    hide() {
      style.display = "none";
      style.transition = "none";
    },
  };
}
