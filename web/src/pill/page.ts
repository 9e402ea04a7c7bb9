// The pill drawn into the document. Closed, only a slim handle shows at the top edge (and
// the window lets clicks through); open, the panel drops down with its views. Every text
// from the native side or the user's notes goes in as text.
import { invoke, listen } from "../bridge";
import {
  applyCommand, dueLabel, initialState, listedNotes, listedReminders, needsNewNote, noteName,
  parseRoute, piecesOf, textToHtml,
  type Geometry, type NoteLite, type PillState, type ReminderLite, type Route,
} from "./model";
import { defaultDue, dueFromFields, toLocalInput } from "../main/reminders/model";
import "./pill.css";

interface Setup {
  geometry: Geometry | null;
  route: string;
  remember: boolean;
  dot: boolean;
  sort: string;
  open: boolean;
  keys: Record<string, string>;
}

interface Saved {
  id: string;
  question: string;
  title?: string;
}

let state: PillState = initialState();
let keys: Record<string, string> = {};
let notes: NoteLite[] = [];
let reminders: ReminderLite[] = [];
let saved: Saved[] = [];
let saveTimer: number | undefined;
// The time of day (minutes after midnight) a new reminder is set for when none is typed.
let reminderMinutes = 9 * 60;
// What is typed into the new reminder's fields, kept while the view is drawn again.
let reminderDraft = { title: "", when: "" };

function send(event: object): Promise<unknown> {
  return invoke("pill_event", { event }).catch((err) => {
    show({ message: String(err) });
  });
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(label: string, onClick: () => void, cls = "btn"): HTMLButtonElement {
  const b = el("button", cls, label);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

function show(change: Partial<PillState>): void {
  state = { ...state, ...change };
  draw();
}

// ---- Data ---------------------------------------------------------------------------------

async function loadNotes(): Promise<void> {
  try {
    const all = await invoke<{ notes: NoteLite[] }>("notes_all");
    notes = all.notes;
  } catch {
    notes = [];
  }
  if (state.route === "notes" || state.route === "note") draw();
}

async function loadReminders(): Promise<void> {
  try {
    reminders = await invoke<ReminderLite[]>("reminders_all");
  } catch {
    reminders = [];
  }
  try {
    const prefs = await invoke<{ defaultMinutes?: unknown } | null>("reminder_prefs");
    const m = prefs?.defaultMinutes;
    if (typeof m === "number" && m >= 0 && m < 1440) reminderMinutes = m;
  } catch {
    // the usual hour stays
  }
  if (state.route === "reminders") draw();
}

async function loadSaved(): Promise<void> {
  try {
    const list = await invoke<Saved[] | { entries: Saved[] }>("history_list", { limit: 30 });
    saved = Array.isArray(list) ? list : list.entries ?? [];
  } catch {
    saved = [];
  }
  if (state.route === "saved") draw();
}

function go(route: Route): void {
  show({ route, newNote: false, newReminder: false });
  if (state.remember && route !== "note") void send({ type: "route", route });
  if (route === "notes") void loadNotes();
  if (route === "reminders") void loadReminders();
  if (route === "saved") void loadSaved();
}

async function newNote(): Promise<void> {
  try {
    const made = await invoke<NoteLite>("note_create", {});
    notes = [made, ...notes];
    show({ route: "note", noteId: made.id, newNote: true });
  } catch (err) {
    show({ message: String(err) });
  }
}

// ---- Views --------------------------------------------------------------------------------

function askView(): HTMLElement {
  const wrap = el("div", "view ask");
  const box = el("textarea", "question");
  box.placeholder = "Ask anything, or type what to look at and press Mark";
  box.rows = 3;
  const ask = () => {
    const question = box.value.trim();
    if (question) void send({ type: "ask", question });
  };
  box.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      ask();
    }
  });
  const row = el("div", "row");
  row.append(button("Ask", ask, "btn main"),
    button("Mark", () => void send({ type: "mark", draft: box.value }), "btn"));
  if (keys.ask) row.append(el("span", "hint", `Mark any time with ${keys.ask}`));
  wrap.append(box, row);
  queueMicrotask(() => box.focus());
  return wrap;
}

function notesView(): HTMLElement {
  const wrap = el("div", "view notes");
  const head = el("div", "row");
  head.append(button("New note", () => void newNote(), "btn main"),
    button("Notes folder", () => void send({ type: "notesFolder" })));
  const list = el("ul", "list");
  const shown = listedNotes(notes, state.sort);
  for (const n of shown.slice(0, 60)) {
    const li = el("li", "item");
    li.append(el("span", "name", noteName(n)));
    li.addEventListener("click", () => show({ route: "note", noteId: n.id, newNote: false }));
    list.append(li);
  }
  if (shown.length === 0) list.append(el("li", "empty", "No notes yet. Drop files on the top edge to make one."));
  wrap.append(head, list);
  return wrap;
}

function noteView(): HTMLElement {
  const wrap = el("div", "view note");
  const n = notes.find((x) => x.id === state.noteId);
  const back = button("‹ Notes", () => go("notes"), "btn link");
  const open = button("Open in brisklet", () => void send({ type: "main", note: state.noteId }), "btn link");
  const head = el("div", "row");
  head.append(back, open);
  wrap.append(head);
  if (!n) {
    wrap.append(el("p", "empty", "Opening…"));
    void loadNotes();
    return wrap;
  }
  const title = el("input", "title");
  title.value = n.title;
  title.placeholder = "Title";
  title.addEventListener("input", () => {
    n.title = title.value;
    scheduleSave(n, { title: title.value });
  });
  wrap.append(title);
  if (n.hasRichText) {
    const body = el("div", "pieces");
    wrap.append(body);
    invoke<string | null>("note_content", { id: n.id }).then((html) => {
      const doc = new DOMParser().parseFromString(html ?? "", "text/html");
      for (const p of piecesOf(doc.body)) {
        if (p.kind === "picture") {
          const img = el("img", "picture");
          img.src = p.src;
          img.alt = p.alt;
          body.append(img);
        } else if (p.kind === "file") {
          body.append(button(`📎 ${p.name}`, () => {
            invoke("note_open_link", { url: p.link }).catch((err) => show({ message: String(err) }));
          }, "btn file"));
        } else {
          body.append(el("p", "text", p.text));
        }
      }
    }).catch(() => body.append(el("p", "empty", "This note could not be read.")));
  } else {
    const text = el("textarea", "body");
    text.value = n.body;
    text.placeholder = "Write something…";
    text.addEventListener("input", () => {
      n.body = text.value;
      scheduleSave(n, { html: textToHtml(text.value), text: text.value });
    });
    wrap.append(text);
    if (state.newNote) queueMicrotask(() => text.focus());
  }
  return wrap;
}

function scheduleSave(n: NoteLite, change: object): void {
  window.clearTimeout(saveTimer);
  saveTimer = window.setTimeout(() => {
    invoke("note_save", { id: n.id, ...change }).catch((err) => show({ message: String(err) }));
  }, 400);
}

// A new reminder: its title and when, the time set to the usual hour until changed.
function addReminderForm(): HTMLElement {
  const form = el("form", "row add-reminder");
  const title = el("input", "title");
  title.type = "text";
  title.placeholder = "New reminder";
  title.setAttribute("aria-label", "New reminder");
  const when = el("input", "when");
  when.type = "datetime-local";
  when.setAttribute("aria-label", "When");
  title.value = reminderDraft.title;
  when.value = reminderDraft.when || toLocalInput(defaultDue(Date.now(), reminderMinutes));
  title.addEventListener("input", () => (reminderDraft.title = title.value));
  when.addEventListener("input", () => (reminderDraft.when = when.value));
  const add = el("button", "btn main", "Add");
  add.type = "submit";
  form.append(title, when, add);
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    const text = title.value.trim();
    if (!text) {
      title.focus();
      return;
    }
    const [date, time] = when.value.split("T");
    const due = dueFromFields(date ?? "", time ?? "", Date.now(), reminderMinutes);
    if (due.error) {
      show({ message: due.error });
      return;
    }
    const edit: Record<string, unknown> = { title: text };
    if (due.dueAt) edit.dueAt = due.dueAt;
    invoke("reminder_add", { edit }).then(
      () => {
        reminderDraft = { title: "", when: "" };
        state = { ...state, newReminder: true };
        void loadReminders();
      },
      (err) => show({ message: String(err) }),
    );
  });
  if (state.newReminder) queueMicrotask(() => title.focus());
  return form;
}

function remindersView(): HTMLElement {
  const wrap = el("div", "view reminders");
  wrap.append(addReminderForm());
  const list = el("ul", "list");
  const shown = listedReminders(reminders);
  for (const r of shown.slice(0, 60)) {
    const li = el("li", "item");
    const tick = el("input", "tick");
    tick.type = "checkbox";
    tick.addEventListener("change", () => {
      invoke("reminder_complete", { id: r.id, done: tick.checked }).then(loadReminders).catch(() => {});
    });
    li.append(tick, el("span", "name", r.title || "Reminder"), el("span", "due", dueLabel(r.dueAt)));
    list.append(li);
  }
  if (shown.length === 0) list.append(el("li", "empty", "Nothing to remind you of."));
  const open = button("All reminders", () => void send({ type: "main", page: "reminders" }), "btn link");
  wrap.append(list, open);
  return wrap;
}

function savedView(): HTMLElement {
  const wrap = el("div", "view saved");
  const list = el("ul", "list");
  for (const s of saved) {
    const li = el("li", "item");
    li.append(el("span", "name", s.title || s.question));
    li.addEventListener("click", () => void send({ type: "openSaved", id: s.id }));
    list.append(li);
  }
  if (saved.length === 0) list.append(el("li", "empty", "Answers you keep show up here."));
  wrap.append(list);
  return wrap;
}

const TABS: [Route, string][] = [
  ["ask", "Ask"], ["notes", "Notes"], ["reminders", "Reminders"], ["saved", "Saved"],
];

function panel(): HTMLElement {
  const p = el("div", "panel");
  const size = state.geometry?.size ?? { w: 520, h: 440 };
  p.style.width = `${size.w}px`;
  p.style.height = `${size.h}px`;
  const tabs = el("nav", "tabs");
  for (const [route, label] of TABS) {
    const active = state.route === route || (route === "notes" && state.route === "note");
    tabs.append(button(label, () => go(route), active ? "tab on" : "tab"));
  }
  p.append(tabs);
  const views: Record<Route, () => HTMLElement> = {
    ask: askView, notes: notesView, note: noteView, reminders: remindersView, saved: savedView,
  };
  p.append(views[state.route]());
  if (state.message) {
    const m = el("div", "message", state.message);
    m.addEventListener("click", () => show({ message: "" }));
    p.append(m);
  }
  if (state.dropTarget) p.append(el("div", "drop", "Drop to make a note"));
  const foot = el("footer", "foot");
  foot.append(button("Open brisklet", () => void send({ type: "main", page: null }), "btn link"),
    button("Quit", () => void send({ type: "quit" }), "btn link"));
  p.append(foot);
  return p;
}

function handle(): HTMLElement {
  const h = el("div", "handle");
  const w = state.geometry?.notch.w ?? 190;
  if (state.near || state.dwell !== null) h.classList.add("near");
  if (state.dwell !== null) {
    h.classList.add("dwell");
    h.style.setProperty("--dwell", `${state.dwell}s`);
  }
  h.style.setProperty("--notch", `${w}px`);
  if (!state.dot && !state.near && state.dwell === null) h.classList.add("quiet");
  return h;
}

function draw(): void {
  const root = document.getElementById("pill") ?? document.body.appendChild(el("div"));
  root.id = "pill";
  root.replaceChildren(state.open ? panel() : handle());
  root.className = state.open ? "open" : "closed";
}

// ---- Start ---------------------------------------------------------------------------------

export async function startPillPage(): Promise<void> {
  document.documentElement.classList.add("pill-page");
  // Typing needs the keyboard: the pill window does not take the focus when it opens.
  document.addEventListener("mousedown", () => {
    if (state.open) void send({ type: "focus" });
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && state.open) void send({ type: "close" });
  });
  await Promise.all([
    listen<Geometry>("pill-geometry", (g) => show({ geometry: g })),
    listen<{ remember: boolean }>("pill-open", (p) => {
      show({ open: true, remember: p?.remember ?? state.remember });
      if (state.route === "notes") void loadNotes();
      if (state.route === "reminders") void loadReminders();
      if (state.route === "saved") void loadSaved();
    }),
    listen("pill-close", () => {
      show({ open: false, dropTarget: false, dwell: null });
      void send({ type: "closed" });
    }),
    listen<{ kind: string; id?: string }>("pill-command", (c) => {
      if (needsNewNote(c.kind)) {
        void newNote();
        return;
      }
      state = applyCommand(state, c.kind, c.id);
      draw();
      if (c.kind === "notes" || c.kind === "note") void loadNotes();
      if (c.kind === "reminders") void loadReminders();
      if (c.kind === "saved") void loadSaved();
    }),
    listen<boolean>("pill-near", (near) => show({ near: !!near })),
    listen<number | null>("pill-dwell", (d) => show({ dwell: typeof d === "number" ? d : null })),
    listen<Record<string, string>>("pill-keys", (k) => {
      keys = k ?? {};
      if (state.open) draw();
    }),
    listen<Setup>("pill-settings", (s) => apply(s)),
    listen("notes-changed", () => void loadNotes()),
    listen("reminders-changed", () => void loadReminders()),
    listen<boolean>("pill-drop-target", (on) => show({ dropTarget: !!on })),
    listen<{ text: string }>("pill-drop-message", (m) => show({ message: m?.text ?? "" })),
  ]);
  apply(await invoke<Setup>("pill_setup"));
}

function apply(s: Setup): void {
  keys = s.keys ?? keys;
  state = {
    ...state,
    geometry: s.geometry ?? state.geometry,
    remember: s.remember,
    dot: s.dot,
    sort: s.sort,
    open: s.open,
    route: state.open ? state.route : parseRoute(s.route),
  };
  draw();
}
