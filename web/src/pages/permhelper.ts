// permhelper.html: the card that floats beside the desktop's settings window while a
// permission request is pending. It names the list to switch the app on in and offers a
// fix when the switch seems not to take. Every message goes to the native side through
// "perm_helper_event"; its failures are ignored, since the card has nowhere to show them.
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
const title = el("div", "title", "Drag brisklet into the list");
const body = el("div", "body", "Drop it on the list above. Already there? Just switch it on.");
const arrow = el("div", "arrow", "↑");
const close = el("button", "close", "×");
const foot = el("div", "foot");
const dot = el("span", "dot");
const status = el("span", "status", "Waiting for the switch");
const fix = el("button", "fix");

close.title = "Close";
close.setAttribute("aria-label", "Close");
arrow.setAttribute("aria-hidden", "true");
fix.hidden = true;
box.append(spot);
words.append(title, body);
top.append(box, words, arrow, close);
foot.append(dot, status, fix);
card.append(top, foot);
document.body.append(card);

let kind = "";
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
    card.classList.remove("done");
    title.textContent = `Drag ${s.app} into the list`;
    body.textContent = `Drop it on the ${s.list} list above. Already there? Just switch it on.`;
    status.textContent = `Waiting for ${s.app} to be switched on`;
    fix.hidden = true;
    fix.textContent = s.kind === "screen" ? `Restart ${s.app}` : "Reset and ask again";
    clearTimeout(timer);
    timer = setTimeout(() => {
      status.textContent = "Switched on and still waiting?";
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
  status.textContent = "Asked again: switch it on in the list";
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
