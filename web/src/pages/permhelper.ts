// permhelper.html: the card that floats beside the desktop's settings window while a
// permission request is pending. It says what the app needs from this desktop and what the
// user can do about it there, and offers a fix when the switch seems not to take. Every
// message goes to the native side through "perm_helper_event"; its failures are ignored,
// since the card has nowhere to show them.
import "./permhelper.css";
import { hasNativeBridge, invoke, listen, MISSING_BRIDGE } from "../bridge";

interface HelperSetup {
  kind: string;
  list: string;
  app: string;
}

type Msg = { type: string; w?: number; h?: number; icon?: { x: number; y: number; w: number; h: number } };

function send(msg: Msg): void {
  invoke("perm_helper_event", { msg }).catch(() => {});
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text = ""): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  e.className = className;
  e.textContent = text;
  return e;
}

const card = el("div", "card");
const top = el("div", "top");
const box = el("div", "box");
const spot = el("div", "spot");
const words = el("div", "words");
/** What the card says for a permission on this desktop (X11 with AT-SPI on the session bus). */
export function helperTexts(s: HelperSetup): { title: string; body: string; waiting: string; stuck: string; fix: string; asked: string } {
  if (s.kind === "screen")
    return {
      title: `${s.app} cannot read the screen`,
      body: "Pictures of the screen come from the X display. In a Wayland session, log out and choose an X11 (Xorg) session at the login screen.",
      waiting: `Waiting for ${s.app} to read the screen`,
      stuck: "Still no picture?",
      fix: `Restart ${s.app}`,
      asked: "",
    };
  return {
    title: `Switch on accessibility for ${s.app}`,
    body: `${s.app} reads other windows through AT-SPI, the accessibility service on the session bus. Switch on any feature in ${s.list} above.`,
    waiting: "Waiting for the accessibility service",
    stuck: "Switched on and still waiting?",
    fix: "Ask again",
    asked: "Asked again: the service switches on once a feature is on",
  };
}

const first = helperTexts({ kind: "ax", list: "Accessibility", app: "brisklet" });
const title = el("div", "title", first.title);
const body = el("div", "body", first.body);
const arrow = el("div", "arrow", "↑");
const close = el("button", "close", "×");
const foot = el("div", "foot");
const dot = el("span", "dot");
const status = el("span", "status", first.waiting);
const fix = el("button", "fix");

close.title = "Close";
close.setAttribute("aria-label", "Close");
arrow.setAttribute("aria-hidden", "true");
fix.hidden = true;
box.append(spot);
// Nothing can be dragged into a settings list on this desktop: the card shows no drop box.
box.hidden = true;
words.append(title, body);
top.append(box, words, arrow, close);
foot.append(dot, status, fix);
card.append(top, foot);
document.body.append(card);

let kind = "";
let askedText = first.asked;
let stuckText = first.stuck;
let timer: ReturnType<typeof setTimeout> | undefined;

function sendSize(): void {
  const c = card.getBoundingClientRect();
  const s = spot.getBoundingClientRect();
  send({ type: "size", w: c.width + 24, h: c.height + 24, icon: { x: s.x, y: s.y, w: s.width, h: s.height } });
}

const calls: Record<string, (...args: unknown[]) => void> = {
  setup(arg: unknown) {
    const s = arg as HelperSetup;
    kind = s.kind;
    const t = helperTexts(s);
    askedText = t.asked;
    stuckText = t.stuck;
    card.classList.remove("done");
    title.textContent = t.title;
    body.textContent = t.body;
    status.textContent = t.waiting;
    fix.hidden = true;
    fix.textContent = t.fix;
    clearTimeout(timer);
    timer = setTimeout(() => {
      status.textContent = stuckText;
      fix.hidden = false;
    }, 7000);
    sendSize();
  },
  done() {
    clearTimeout(timer);
    card.classList.add("done");
    fix.hidden = true;
    status.textContent = "Allowed. Taking you back…";
  },
};

close.addEventListener("click", () => send({ type: "close" }));
fix.addEventListener("click", () => {
  if (kind === "screen") {
    send({ type: "restart" });
    return;
  }
  send({ type: "reset" });
  fix.hidden = true;
  status.textContent = askedText;
});
new ResizeObserver(() => sendSize()).observe(card);

if (!hasNativeBridge()) {
  // Outside the app nothing on this page can work; say so where a developer looks.
  console.warn(MISSING_BRIDGE);
} else {
  listen<{ fn?: unknown; args?: unknown }>("perm-helper", ({ fn, args }) => {
    const call = typeof fn === "string" && Object.hasOwn(calls, fn) ? calls[fn] : undefined;
    if (call) call(...(Array.isArray(args) ? args : []));
  })
    .then(() => send({ type: "ready" }))
    .catch(() => {});
}
