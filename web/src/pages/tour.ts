// tour.html: the first-launch tour, a see-through sheet over the whole screen with one card
// per step. The native side sends "setup" (and "goto", "perms", "shortcut", "notch") as the
// "tour" event; the page reports what the user does through "tour_event".
import "../tour/tour.css";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";
import {
  buildSteps,
  dragBox,
  permRows,
  shortcutRows,
  startIndex,
  STEP_IDS,
  type Perms,
  type Step,
  type StepId,
  type TourSetup,
  type TrialResult,
} from "../tour/steps";

if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);

function send(msg: Record<string, unknown>): void {
  invoke("tour_event", { msg }).catch(() => {});
}

window.addEventListener("error", (e) => send({ type: "error", message: String(e.message ?? e) }));
window.addEventListener("unhandledrejection", (e) => send({ type: "error", message: String(e.reason) }));

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className = "", text = ""): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text) e.textContent = text;
  return e;
}

let setup: TourSetup | null = null;
let steps: Step[] = [];
let index = 0;
let perms: Perms | null = null;
let asked = false;
let notchOpened = false;
let marked = false;

const sheet = el("div", "sheet");
const spot = el("div", "spot");
const card = el("div", "card");
document.body.append(sheet, card);

function finish(finished: boolean): void {
  send({ type: "close", finished, step: STEP_IDS[index] });
}

function practiceArea(): HTMLElement {
  const area = el("div", "practice", marked ? "" : "Drag here");
  area.dataset.role = "practice";
  let from: { x: number; y: number } | null = null;
  let box: HTMLElement | null = null;
  area.addEventListener("pointerdown", (e) => {
    const r = area.getBoundingClientRect();
    from = { x: e.clientX - r.left, y: e.clientY - r.top };
    area.textContent = "";
    box = el("div", "box");
    area.append(box);
  });
  area.addEventListener("pointermove", (e) => {
    if (!from || !box) return;
    const r = area.getBoundingClientRect();
    const b = dragBox(from, { x: e.clientX - r.left, y: e.clientY - r.top });
    Object.assign(box.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
  });
  area.addEventListener("pointerup", () => {
    if (box && box.offsetWidth > 8 && box.offsetHeight > 8) marked = true;
    from = null;
  });
  return area;
}

// A step's answer to what the user did: its line takes its room before it shows, so that
// the step is as tall before as after.
function done(shown: boolean, text: string): HTMLElement {
  return el("div", shown ? "done" : "done waiting", text);
}

function body(step: Step): HTMLElement[] {
  const s = setup!;
  const out: HTMLElement[] = [el("h1", "", step.title), el("p", "", step.body)];
  if (step.id === "mark") {
    out.push(practiceArea());
    const real = el("button", "real", "Try it for real");
    real.addEventListener("click", () => send({ type: "tryReal", finished: false, step: step.id }));
    const line = el("div", "try");
    line.append(real);
    out.push(line);
    out.push(done(marked, "Nice, that's a mark."));
  } else if (step.id === "notch") {
    out.push(done(notchOpened, "That's the pill."));
  } else if (step.id === "ask") {
    out.push(done(asked, "That's the one. Mark something and ask away."));
  } else if (step.id === "shortcuts") {
    const rows = el("div", "rows");
    for (const [what, keys] of shortcutRows(s)) {
      const row = el("div", "row");
      row.append(el("span", "", what), el("kbd", "", keys));
      rows.append(row);
    }
    out.push(rows);
  } else if (step.id === "perms") {
    const rows = el("div", "rows");
    for (const p of permRows(perms)) {
      const row = el("div", "row");
      row.dataset.what = p.what;
      row.append(el("span", "", p.label));
      if (p.granted) {
        row.append(el("span", "state", "Allowed"));
      } else {
        const b = el("button", "", p.action);
        b.addEventListener("click", () => send({ type: "allow", what: p.what }));
        row.append(b);
      }
      rows.append(row);
    }
    out.push(rows);
  }
  return out;
}

// Every step is laid out in the same cell and only the current one is seen, so the card is
// as tall as its tallest step at every step and its buttons stay where they are.
function render(): void {
  if (!setup) return;
  const stack = el("div", "steps");
  steps.forEach((other, i) => {
    const part = el("div", i === index ? "step on" : "step");
    if (i !== index) part.setAttribute("aria-hidden", "true");
    part.append(...body(other));
    stack.append(part);
  });
  card.replaceChildren(stack);
  const foot = el("div", "foot");
  // The dots and Skip keep to the left, Back and Next to the right, each in its place at
  // every step.
  const start = el("div", "foot-start");
  const end = el("div", "foot-end");
  const dots = el("div", "dots");
  steps.forEach((_, i) => dots.append(el("span", i === index ? "on" : "")));
  start.append(dots);
  if (index < steps.length - 1) {
    const skip = el("button", "link", "Skip tour");
    skip.addEventListener("click", () => finish(false));
    start.append(skip);
  }
  if (index > 0) {
    const back = el("button", "back", "Back");
    back.addEventListener("click", () => go(index - 1));
    end.append(back);
  }
  const last = index === steps.length - 1;
  const next = el("button", "primary", last ? "Done" : "Next");
  next.addEventListener("click", () => (last ? finish(true) : go(index + 1)));
  end.append(next);
  foot.append(start, end);
  card.append(foot);

  // The pill's strip stays marked for the whole tour.
  const n = setup.notch;
  Object.assign(spot.style, { left: `${n.x}px`, top: `${n.y}px`, width: `${n.w}px`, height: `${Math.max(n.h, 6)}px` });
  if (!spot.isConnected) document.body.append(spot);
  reportCard();
}

// The window takes the pointer only over the card (elsewhere clicks reach the desktop
// under the sheet), so the native side hears where the card is whenever it may have moved;
// a card that is not there (0 × 0) hides the window.
let lastCard = "";
function reportCard(): void {
  const r = card.getBoundingClientRect();
  const shown = card.isConnected && r.width > 0 && r.height > 0 && getComputedStyle(card).display !== "none";
  const rect = shown
    ? { x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.right) - Math.floor(r.left), h: Math.ceil(r.bottom) - Math.floor(r.top) }
    : { x: 0, y: 0, w: 0, h: 0 };
  const key = JSON.stringify(rect);
  if (key === lastCard) return;
  lastCard = key;
  send({ type: "card", ...rect });
}
new ResizeObserver(() => reportCard()).observe(card);
window.addEventListener("resize", () => reportCard());

function go(i: number): void {
  index = Math.max(0, Math.min(steps.length - 1, i));
  send({ type: "step", index });
  render();
}

const handlers: Record<string, (...args: unknown[]) => void> = {
  setup(value) {
    setup = value as TourSetup;
    perms = setup.perms;
    steps = buildSteps(setup);
    index = startIndex(setup);
    render();
  },
  goto(step) {
    const at = STEP_IDS.indexOf(step as StepId);
    if (at >= 0) go(at);
  },
  perms(value) {
    perms = value as Perms;
    if (steps[index]?.id === "perms") render();
  },
  shortcut() {
    asked = true;
    if (steps[index]?.id !== "ask") go(STEP_IDS.indexOf("ask"));
    else render();
  },
  notch(open) {
    if (open) notchOpened = true;
    if (steps[index]?.id === "notch") render();
  },
};

document.addEventListener("keydown", (e) => {
  if (e.key === "ArrowRight" && index < steps.length - 1) go(index + 1);
  if (e.key === "ArrowLeft" && index > 0) go(index - 1);
});

// ---- The self-test's trials: each step is shown and its own move made in the page ---------

const tick = () => new Promise((r) => requestAnimationFrame(() => r(null)));
const shownStep = (): HTMLElement => card.querySelector<HTMLElement>(".step.on") ?? card;

async function trial(id: StepId, check: () => boolean | Promise<boolean>): Promise<TrialResult> {
  try {
    go(STEP_IDS.indexOf(id));
    await tick();
    const shown = card.getBoundingClientRect();
    const title = shownStep().querySelector("h1")?.textContent ?? "";
    return { name: id, ok: shown.width > 0 && shown.height > 0 && title.length > 0 && (await check()) };
  } catch {
    return { name: id, ok: false };
  }
}

function pointer(target: Element, type: string, x: number, y: number): void {
  const r = target.getBoundingClientRect();
  target.dispatchEvent(new PointerEvent(type, { clientX: r.left + x, clientY: r.top + y, bubbles: true }));
}

async function runTrials(): Promise<TrialResult[]> {
  const back = index;
  const was = { asked, notchOpened, marked };
  const results = [
    await trial("welcome", () => true),
    await trial("mark", async () => {
      const area = shownStep().querySelector("[data-role=practice]");
      if (!area) return false;
      pointer(area, "pointerdown", 20, 20);
      pointer(area, "pointermove", 120, 90);
      pointer(area, "pointerup", 120, 90);
      return marked;
    }),
    await trial("notch", () => {
      const r = spot.getBoundingClientRect();
      return spot.isConnected && Math.abs(r.left - setup!.notch.x) < 1 && r.width > 0;
    }),
    await trial("ask", async () => {
      handlers.shortcut();
      await tick();
      return !!shownStep().querySelector(".done:not(.waiting)");
    }),
    await trial("shortcuts", () => shownStep().querySelectorAll("kbd").length === 3),
    await trial("perms", () => shownStep().querySelectorAll(".row[data-what]").length === 2),
  ];
  ({ asked, notchOpened, marked } = was);
  go(back);
  return results;
}

async function start(): Promise<void> {
  if (!hasNativeBridge()) return;
  await listen<{ fn: string; args: unknown[] }>("tour", (m) => handlers[m.fn]?.(...(m.args ?? [])));
  await listen("tour-selftest", () => {
    runTrials().then((results) => send({ type: "selftest", results }));
  });
  send({ type: "ready" });
}

start().catch((e) => send({ type: "error", message: String(e) }));
