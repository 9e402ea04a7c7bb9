// Reading the native side's replies for the settings page. Every reader turns
// a reply of the wrong shape into null, so that the page shows "could not
// read" rather than controls with made-up values.

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const bool = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

/** The text of a failed call: the bridge rejects with the native side's sentence. */
export function failureText(err: unknown): string {
  if (typeof err === "string" && err.trim() !== "") return err;
  if (err instanceof Error && err.message) return err.message;
  return "Something went wrong.";
}

export const DOCK_ICONS = ["always", "whileOpen", "never"] as const;
export type DockIcon = (typeof DOCK_ICONS)[number];

export interface PresencePrefs {
  menuBarIcon: boolean;
  dockIcon: DockIcon;
  reminderBadge: boolean;
}

export function readPresence(v: unknown): PresencePrefs | null {
  if (!isObj(v)) return null;
  const menuBarIcon = bool(v.menuBarIcon);
  const reminderBadge = bool(v.reminderBadge);
  const dockIcon = DOCK_ICONS.find((d) => d === v.dockIcon);
  if (menuBarIcon === undefined || reminderBadge === undefined || dockIcon === undefined) return null;
  return { menuBarIcon, dockIcon, reminderBadge };
}

export const FONT_STYLES = ["system", "rounded", "serif", "mono"] as const;
export type FontStyle = (typeof FONT_STYLES)[number];
export const FONT_MIN = 9;
export const FONT_MAX = 32;

export interface EditorFont {
  style: FontStyle;
  size: number;
}

export function readFont(v: unknown): EditorFont | null {
  if (!isObj(v)) return null;
  const style = FONT_STYLES.find((s) => s === v.style);
  const size = num(v.size);
  if (style === undefined || size === undefined) return null;
  return { style, size };
}

export interface ReminderPrefs {
  defaultMinutes: number; // time of day, minutes after midnight
  snoozeMinutes: number;
}

export function readReminderPrefs(v: unknown): ReminderPrefs | null {
  if (!isObj(v)) return null;
  const defaultMinutes = num(v.defaultMinutes);
  const snoozeMinutes = num(v.snoozeMinutes);
  if (defaultMinutes === undefined || snoozeMinutes === undefined) return null;
  return { defaultMinutes, snoozeMinutes };
}

/** "HH:MM" for a time of day given in minutes after midnight (wrapped into one day). */
export function timeOfDay(minutes: number): string {
  const m = ((Math.trunc(minutes) % 1440) + 1440) % 1440;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;
}

/** Minutes after midnight of an "HH:MM" text (as a time input gives it), or null. */
export function minutesOfDay(value: string): number | null {
  const match = /^(\d{1,2}):(\d{2})(?::\d{2}(?:\.\d+)?)?$/.exec(value.trim());
  if (!match) return null;
  const h = Number(match[1]);
  const m = Number(match[2]);
  return h < 24 && m < 60 ? h * 60 + m : null;
}

/** A whole number within [min, max] from a field's text, or null when it is not one. */
export function wholeIn(value: string, min: number, max: number): number | null {
  if (!/^\s*\d+\s*$/.test(value)) return null;
  const n = Number(value);
  return n >= min && n <= max ? n : null;
}

export interface PlatformInfo {
  pillOn: boolean;
  agentTasksOn: boolean;
  shortcutsOn: boolean;
  screenAccess: boolean;
  /**
   * The desktop's accessibility service is on (the reply's "gestureAllowed"). Here
   * it serves the reads of other windows' text; the Super-drag gesture is an X11
   * grab and works without it.
   */
  accessibilityOn: boolean;
  /** Super-drag marking is on. */
  gestureOn: boolean;
}

export function readPlatform(v: unknown): PlatformInfo | null {
  if (!isObj(v)) return null;
  const out = {
    pillOn: bool(v.pillOn),
    agentTasksOn: bool(v.agentTasksOn),
    shortcutsOn: bool(v.shortcutsOn),
    screenAccess: bool(v.screenAccess),
    accessibilityOn: bool(v.gestureAllowed),
    gestureOn: bool(v.gestureOn) ?? false,
  };
  return Object.values(out).every((b) => b !== undefined) ? (out as PlatformInfo) : null;
}

export const SLOTS = ["ask", "newNote", "notch", "reminder"] as const;
export type Slot = (typeof SLOTS)[number];

export interface ShortcutRow {
  kind: Slot;
  title: string;
  keys: string;
  isDefault: boolean;
  ok: boolean;
  error: string | null;
}

const SLOT_TITLES: Record<Slot, string> = {
  ask: "Ask about the screen",
  newNote: "New note (from any app)",
  notch: "Open / close the notch",
  reminder: "New reminder (from any app)",
};

export const SLOT_DETAILS: Record<Slot, string> = {
  ask: "Press it anywhere, then draw around what you mean.",
  newNote: "Opens the notch with a fresh note.",
  notch: "Opens the notch, or closes it when it is open.",
  reminder: "Opens the notch on Reminders, ready to type one.",
};

export const SLOT_DEFAULT_KEYS: Record<Slot, string> = {
  ask: "Alt+Shift+E",
  newNote: "Alt+Super+N",
  notch: "Alt+Super+Space",
  reminder: "Alt+Super+R",
};

/** The rows of "shortcuts_list" in slot order; entries of unknown slots are dropped. */
export function readShortcuts(v: unknown): ShortcutRow[] | null {
  if (!Array.isArray(v)) return null;
  const rows: ShortcutRow[] = [];
  for (const slot of SLOTS) {
    const e = v.find((x): x is Obj => isObj(x) && x.kind === slot);
    if (!e) continue;
    rows.push({
      kind: slot,
      title: SLOT_TITLES[slot],
      keys: text(e.keys) ?? "",
      isDefault: bool(e.isDefault) ?? true,
      ok: bool(e.ok) ?? true,
      error: text(e.error) ?? null,
    });
  }
  return rows;
}

/** The warning under a row whose shortcut does not work, or nothing. */
export function shortcutWarning(row: ShortcutRow, shortcutsOn: boolean): string | undefined {
  if (!shortcutsOn || row.ok) return undefined;
  return `${row.keys} is not working: ${row.error ?? "unknown reason"}. Another app may use it; choose other keys.`;
}

export interface BackupEntry {
  name: string;
  bytes: number;
  made: number;
  automatic: boolean;
}

export interface BackupsInfo {
  on: boolean;
  keep: number;
  folder: string;
  backups: BackupEntry[];
}

export function readBackups(v: unknown): BackupsInfo | null {
  if (!isObj(v)) return null;
  const on = bool(v.on);
  const keep = num(v.keep);
  const folder = text(v.folder);
  if (on === undefined || keep === undefined || folder === undefined || !Array.isArray(v.backups)) return null;
  const backups: BackupEntry[] = [];
  for (const e of v.backups) {
    if (!isObj(e)) continue;
    const name = text(e.name);
    if (!name) continue;
    backups.push({ name, bytes: num(e.bytes) ?? 0, made: num(e.made) ?? 0, automatic: bool(e.automatic) ?? false });
  }
  return { on, keep, folder, backups };
}

/** A size in bytes as people read it: "812 bytes", "4.2 KB", "1.5 MB". */
export function sizeText(bytes: number): string {
  if (bytes < 1000) return `${bytes} ${bytes === 1 ? "byte" : "bytes"}`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 999.95 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]}`;
}

/** The auto-install switch of an update status, or null when the reply is not one. */
export function readAutoUpdate(v: unknown): boolean | null {
  return isObj(v) ? (bool(v.autoInstall) ?? null) : null;
}

export interface NotionStatus {
  connected: boolean;
  pageName: string;
}

export function readNotionStatus(v: unknown): NotionStatus | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.connected !== "boolean" || typeof o.pageName !== "string") return null;
  return { connected: o.connected, pageName: o.pageName };
}
