// The task card drawn into the document. Every text from the native side goes in as text.
import { invoke, listen } from "../bridge";
import {
  confirmHint, draftEditable, draftHeight, iconName, initialState, keyEvent, receive, sizeEvent,
  type PageState, type TaskEvent, type TaskView,
} from "./model";
import "./task.css";

const GLYPHS: Record<string, string> = {
  globe: "🌐", app: "▣", clipboard: "📋", text: "¶", mail: "✉", page: "📄", note: "🗒",
  bell: "🔔", calendar: "📅", hand: "✋", sparkles: "✨",
};

let state: PageState = initialState();
let lastPhase = "";
let lastRun = -1;

function send(event: TaskEvent): void {
  invoke("task_event", { event }).catch(() => {});
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(label: string, onClick: () => void, main = false): HTMLButtonElement {
  const b = el("button", main ? "btn main" : "btn", label);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

function draftBox(v: TaskView): HTMLElement | null {
  if (!v.draftLabel) return null;
  const wrap = el("div", "draft");
  wrap.append(el("label", "draft-label", v.draftLabel));
  const box = el("textarea", "draft-text");
  box.value = state.draft;
  box.readOnly = !draftEditable(v.phase);
  box.style.height = `${draftHeight(state.draft)}px`;
  box.addEventListener("input", () => {
    state = { ...state, draft: box.value, copied: false };
    box.style.height = `${draftHeight(box.value)}px`;
    const copy = document.querySelector<HTMLButtonElement>("button[data-copy]");
    if (copy) copy.textContent = "Copy";
  });
  wrap.append(box);
  return wrap;
}

function list(v: TaskView): HTMLElement | null {
  if (v.lines.length === 0 && v.notes.length === 0) return null;
  const ul = el("ul", "list");
  for (const line of v.lines) {
    const li = el("li", "line");
    li.append(el("span", "arrow", "→"), el("span", "", line));
    ul.append(li);
  }
  for (const note of v.notes) {
    const li = el("li", "note");
    li.append(el("span", "hand", "✋"), el("span", "", note));
    ul.append(li);
  }
  return ul;
}

function copyButton(): HTMLButtonElement {
  const b = button(state.copied ? "Copied ✓" : "Copy", () => {
    send({ type: "copy", text: state.draft });
    state = { ...state, copied: true };
    b.textContent = "Copied ✓";
  });
  b.dataset.copy = "1";
  return b;
}

function draw(v: TaskView): void {
  let root = document.getElementById("app");
  if (!root) {
    root = el("div");
    root.id = "app";
    document.body.append(root);
  }
  root.replaceChildren();
  const card = el("div", "card");
  const head = el("div", "head");
  const icon = iconName(v.icon);
  const badge = el("div", `badge${icon === "hand" && v.phase === "info" ? " red" : ""}`, GLYPHS[icon]);
  const titles = el("div", "titles");
  titles.append(el("div", "title", v.title));
  if (v.context) titles.append(el("div", "context", v.context));
  const close = button("×", () => send({ type: "cancel" }));
  close.className = "close";
  close.title = "Close (Esc)";
  close.setAttribute("aria-label", "Close");
  head.append(badge, titles, close);
  card.append(head);

  const body = el("div", "body");
  const foot = el("div", "foot");
  const add = (...nodes: (HTMLElement | null)[]) => nodes.forEach((n) => n && body.append(n));
  switch (v.phase) {
    case "thinking":
      add(el("div", "spin", "Reading the screen and making a plan…"), el("div", "typed", `“${v.typed}”`));
      foot.append(button("Cancel", () => send({ type: "cancel" })));
      break;
    case "ready": {
      if (v.say) add(el("div", "say", v.say));
      const box = draftBox(v);
      add(box, list(v));
      foot.append(el("span", "hint", "Nothing happens until you say yes."), button("Cancel", () => send({ type: "cancel" })));
      if (box) foot.append(copyButton());
      const yes = button("", () => {
        yes.disabled = true;  // one press runs the steps once
        send({ type: "confirm", draft: state.draft });
      }, true);
      yes.append("Yes, do it ", el("span", "key", confirmHint(v.key)));
      foot.append(yes);
      break;
    }
    case "running":
      add(el("div", "spin", "Working…"));
      break;
    case "done": {
      add(el("div", "result ok", v.result));
      if (v.link !== null) {
        const link = v.link;
        foot.append(button("Open", () => send({ type: "open", link })));
      }
      const done = button("Done", () => send({ type: "cancel" }), true);
      foot.append(done);
      queueMicrotask(() => done.focus());
      break;
    }
    case "info": {
      if (v.say) add(el("div", "say", v.say));
      const box = draftBox(v);
      add(box, list(v));
      if (box) {
        const save = button(state.saved ? "Saved ✓" : "Save to Notes", () => {
          send({ type: "saveNote", text: state.draft });
          state = { ...state, saved: true };
          save.textContent = "Saved ✓";
          save.disabled = true;
        });
        save.disabled = state.saved;
        foot.append(save, copyButton());
      }
      foot.append(button("Done", () => send({ type: "cancel" }), true));
      break;
    }
    case "failed":
      add(el("div", "result bad", v.result));
      if (v.canRetry) foot.append(button("Try again", () => send({ type: "retry" })));
      foot.append(button("Close", () => send({ type: "cancel" })));
      break;
  }
  card.append(body);
  if (foot.childElementCount > 0) card.append(foot);
  root.append(card);
  observer.disconnect();
  observer.observe(card);
  if (v.phase !== lastPhase || v.run !== lastRun) {
    lastPhase = v.phase;
    lastRun = v.run;
    send(sizeEvent(card.getBoundingClientRect().height));
  }
}

let lastHeight = 0;
const observer = new ResizeObserver((entries) => {
  const h = Math.ceil(entries[0]?.target.getBoundingClientRect().height ?? 0);
  if (h && h !== lastHeight) {
    lastHeight = h;
    send(sizeEvent(h));
  }
});

export async function startTaskPage(): Promise<void> {
  document.addEventListener("keydown", (e) => {
    const inTextBox = (e.target as HTMLElement | null)?.tagName === "TEXTAREA";
    const event = keyEvent(state, { key: e.key, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, inTextBox });
    if (!event) return;
    e.preventDefault();
    if (event.type === "confirm") document.querySelectorAll<HTMLButtonElement>(".btn.main").forEach((b) => (b.disabled = true));
    send(event);
  });
  await listen<TaskView>("task-view", (v) => {
    state = receive(state, v);
    draw(v);
  });
  send({ type: "ready" });
}
