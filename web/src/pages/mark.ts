// mark.html: the page of the marking window, a transparent layer over the whole display.
// It draws the stroke as it arrives (from the Super-drag, as "mark-stroke") or as the user
// drags on the page itself, hands the finished stroke back with "mark_done", and then
// offers a small box for the question. Escape, and a stroke or a question box left alone
// too long, hide the window through "mark_hide" with the marking's run number, so that a
// late hide never takes down a newer marking.
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";
import { readBackdrop } from "../mark/backdrop";
import { keptPoints, readDrawRequest } from "../mark/selftest";
import { StrokeCanvas } from "../mark/canvas";
import { boxOf, questionBoxAt, readStrokeMessage, Watchdog, type Point } from "../mark/stroke";

// A stroke whose next point does not come within this time is taken as cut off.
const STROKE_TIMEOUT_MS = 8000;
// A marking nobody touches goes away after this long.
const IDLE_TIMEOUT_MS = 120000;

interface MarkBegin {
  problem: string | null;
  context: string;
  draft: string;
  run: number;
}

interface MarkText {
  text: string;
  lines: number;
  app: string;
  problem: string | null;
  selected: boolean;
  code: boolean;
}

let run: number | null = null;
let points: Point[] = [];
let strokeOpen = false;
let finished = false;

const style = document.createElement("style");
style.textContent = `
  html, body { margin: 0; height: 100%; background: transparent; overflow: hidden; font: 14px system-ui, sans-serif; }
  canvas { position: fixed; inset: 0; cursor: crosshair; transition: opacity 0.4s ease-out; }
  .backdrop { position: fixed; inset: 0; width: 100%; height: 100%; display: none; user-select: none; pointer-events: none; }
  .ask { position: fixed; width: 340px; background: rgba(24, 26, 32, 0.96); color: #f2f4f8; border-radius: 12px;
         padding: 10px; box-shadow: 0 8px 28px rgba(0, 0, 0, 0.35); display: none; }
  .ask input { width: 100%; box-sizing: border-box; border: 0; border-radius: 8px; padding: 8px 10px; font: inherit;
               background: rgba(255, 255, 255, 0.1); color: inherit; outline: none; }
  .ask .context { opacity: 0.65; font-size: 12px; margin: 0 2px 6px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
  .ask .note { font-size: 12px; margin: 6px 2px 0; color: #ffc46b; white-space: pre-wrap; }
  .ask pre { max-height: 220px; overflow: auto; background: rgba(255, 255, 255, 0.06); border-radius: 8px; padding: 8px;
             margin: 8px 0 0; white-space: pre-wrap; font: 12px ui-monospace, monospace; }
  .ask .buttons { display: flex; gap: 6px; margin-top: 8px; }
  .ask button { border: 0; border-radius: 6px; padding: 5px 10px; background: rgba(255, 255, 255, 0.14); color: inherit; font: inherit; }
`;
document.head.append(style);

// The display's picture, shown only where nothing shows through the window.
const backdrop = document.createElement("img");
backdrop.className = "backdrop";
backdrop.alt = "";
backdrop.draggable = false;
const canvas = document.createElement("canvas");
const stroke = new StrokeCanvas(canvas, canvas.getContext("2d"));
const box = document.createElement("div");
box.className = "ask";
const contextLine = document.createElement("div");
contextLine.className = "context";
const input = document.createElement("input");
input.placeholder = "Ask about what you marked";
const note = document.createElement("div");
note.className = "note";
const result = document.createElement("div");
box.append(contextLine, input, note, result);
document.body.append(backdrop, canvas, box);

function setBackdrop(url: string | null): void {
  if (url === null) {
    backdrop.style.display = "none";
    backdrop.removeAttribute("src");
    return;
  }
  backdrop.src = url;
  backdrop.style.display = "block";
}

const strokeDog = new Watchdog(STROKE_TIMEOUT_MS, () => hide());
const idleDog = new Watchdog(IDLE_TIMEOUT_MS, () => hide());

function hide(): void {
  strokeDog.stop();
  idleDog.stop();
  box.style.display = "none";
  const hidden = run;
  invoke("mark_hide", run === null ? {} : { run }).then(
    // Once the window is off the screen, a hidden page keeps neither the stroke's pixels nor
    // the display's picture, unless a newer marking has begun meanwhile.
    () => {
      if (run !== hidden) return;
      points = [];
      redraw();
      setBackdrop(null);
    },
    (err) => console.error("mark: hide", err),
  );
}

function fitCanvas(): void {
  stroke.fit(window.innerWidth, window.innerHeight, window.devicePixelRatio || 1);
  redraw();
}

function redraw(): void {
  stroke.draw(points);
}

function reset(begin: MarkBegin): void {
  stopFade();
  setBackdrop(readBackdrop(begin));
  run = begin.run;
  points = [];
  strokeOpen = false;
  finished = false;
  redraw();
  contextLine.textContent = begin.context;
  input.value = begin.draft;
  note.textContent = begin.problem ?? "";
  result.replaceChildren();
  box.style.display = "none";
  strokeDog.stop();
  idleDog.kick();
}

function addPoints(more: readonly Point[]): void {
  if (finished) return;
  if (more.length === 0) return;
  points.push(...more);
  strokeOpen = true;
  strokeDog.kick();
  idleDog.kick();
  redraw();
}

async function finish(): Promise<void> {
  if (finished) return;
  finished = true;
  strokeOpen = false;
  strokeDog.stop();
  idleDog.kick();
  showBox();
  try {
    await invoke("mark_done", { points, view: [window.innerWidth, window.innerHeight] });
  } catch (err) {
    note.textContent = String(err);
  }
}

function showBox(): void {
  box.style.display = "block";
  const at = questionBoxAt(boxOf(points), { width: window.innerWidth, height: window.innerHeight }, {
    width: box.offsetWidth || 340,
    height: box.offsetHeight || 90,
  });
  box.style.left = `${at.left}px`;
  box.style.top = `${at.top}px`;
  input.focus();
}

// Once the question is on its way the answer plays on the card: the mark fades and the
// layer goes, so that the screen under it takes the pointer again.
const FADE_MS = 450;
let fadeTimer: ReturnType<typeof setTimeout> | null = null;
function fadeAway(): void {
  box.style.display = "none";
  canvas.style.opacity = "0";
  if (fadeTimer !== null) clearTimeout(fadeTimer);
  fadeTimer = setTimeout(() => {
    fadeTimer = null;
    hide();
  }, FADE_MS);
}
function stopFade(): void {
  if (fadeTimer !== null) clearTimeout(fadeTimer);
  fadeTimer = null;
  canvas.style.opacity = "1";
}

function button(label: string, action: () => Promise<unknown>): HTMLButtonElement {
  const b = document.createElement("button");
  b.textContent = label;
  b.addEventListener("click", () => {
    action().then(
      () => (note.textContent = "Done."),
      (err) => (note.textContent = String(err)),
    );
  });
  return b;
}

async function showText(): Promise<void> {
  const text = await invoke<MarkText>("mark_text");
  note.textContent = text.problem ?? (text.selected ? `The selection in ${text.app || "the app"}` : "");
  const pre = document.createElement("pre");
  pre.textContent = text.text;
  const buttons = document.createElement("div");
  buttons.className = "buttons";
  buttons.append(
    button("Copy", () => invoke("copy_text", { text: text.text })),
    button("Save as note", () => invoke("mark_save_text", { text: text.text, snippet: false })),
    button("Save as snippet", () => invoke("mark_save_text", { text: text.text, snippet: true })),
  );
  result.replaceChildren(pre, buttons);
}

async function ask(question: string): Promise<void> {
  idleDog.kick();
  note.textContent = "";
  try {
    if (await invoke<boolean>("mark_wants_text", { question })) await showText();
    else {
      await invoke("mark_ask", { question });
      fadeAway();
    }
  } catch (err) {
    note.textContent = String(err);
  }
}

function submit(): boolean {
  if (input.value.trim() === "") return false;
  void ask(input.value.trim());
  return true;
}

input.addEventListener("keydown", (e) => {
  if (e.key === "Enter" && submit()) e.preventDefault();
});

window.addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    hide();
  }
});

// A press after a finished stroke starts the mark again.
function restartIfFinished(): void {
  if (!finished) return;
  points = [];
  finished = false;
  result.replaceChildren();
  box.style.display = "none";
}

// A marking started from a shortcut is drawn on the page itself.
canvas.addEventListener("pointerdown", (e) => {
  if (e.button !== 0) return;
  restartIfFinished();
  canvas.setPointerCapture(e.pointerId);
  addPoints([[e.clientX, e.clientY]]);
});
canvas.addEventListener("pointermove", (e) => {
  if (strokeOpen && canvas.hasPointerCapture(e.pointerId)) addPoints([[e.clientX, e.clientY]]);
});
canvas.addEventListener("pointerup", (e) => {
  if (!strokeOpen) return;
  addPoints([[e.clientX, e.clientY]]);
  void finish();
});

// Self-test: the stroke played as a press, moves and a release, then the question typed;
// "marked" is reported once "mark_done" has settled.
async function selftestDraw(payload: unknown): Promise<void> {
  const request = readDrawRequest(payload);
  if (!request || request.points.length === 0) return;
  restartIfFinished();
  addPoints(keptPoints(request.points));
  const done = finish();
  input.value = request.question;
  await done;
  await invoke("selftest_event", { name: "marked" }).catch((err) => console.error("mark: selftest", err));
}

// Self-test: the text card of the drawn mark; "text" is reported once it shows.
async function selftestTab(): Promise<void> {
  try {
    await showText();
  } catch (err) {
    note.textContent = String(err);
    return;
  }
  await invoke("selftest_event", { name: "text" }).catch((err) => console.error("mark: selftest", err));
}

window.addEventListener("resize", fitCanvas);
fitCanvas();

async function start(): Promise<void> {
  await listen<MarkBegin>("mark-begin", reset);
  await listen<unknown>("mark-stroke", (payload) => {
    const msg = readStrokeMessage(payload);
    if (!msg) return;
    if (finished && msg.points.length > 0) {
      // A new drag over the same marking replaces the old stroke.
      points = [];
      finished = false;
      result.replaceChildren();
      box.style.display = "none";
    }
    addPoints(msg.points);
    if (msg.done) void finish();
  });
  await listen<unknown>("selftest-draw", (payload) => void selftestDraw(payload));
  await listen<unknown>("selftest-submit", () => void submit());
  await listen<unknown>("selftest-tab", () => void selftestTab());
  await listen<string>("mark-context", (line) => {
    if (typeof line === "string") contextLine.textContent = line;
  });
  await invoke("mark_page_ready");
}

if (!hasNativeBridge()) console.warn(MISSING_BRIDGE);
else start().catch((err) => console.error("mark: start", err));
