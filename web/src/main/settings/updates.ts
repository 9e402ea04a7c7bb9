// The updater's status as the settings page reads it, and the words it shows for it.

export interface UpdateStatus {
  state: string;
  version: string | null;
  progress: number;
  error: string | null;
  checkedAt: number | null;
  autoInstall: boolean;
  current: string;
  /** Why this copy does not update itself; null when it does. */
  offReason: string | null;
}

const str = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** The status of an "update_status" reply or "update-status" event, or null when it is not one. */
export function readUpdateStatus(v: unknown): UpdateStatus | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.state !== "string" || typeof o.autoInstall !== "boolean") return null;
  const progress = typeof o.progress === "number" && Number.isFinite(o.progress) ? o.progress : 0;
  return {
    state: o.state,
    version: str(o.version),
    progress: Math.min(1, Math.max(0, progress)),
    error: str(o.error),
    checkedAt: typeof o.checkedAt === "number" ? o.checkedAt : null,
    autoInstall: o.autoInstall,
    current: str(o.current) ?? "",
    offReason: str(o.offReason),
  };
}

/** One line saying where the updater stands. */
export function updateStatusLine(s: UpdateStatus): string {
  switch (s.state) {
    case "off":
      return `Version ${s.current}. This copy does not update itself.`;
    case "checking":
      return "Checking for updates…";
    case "downloading":
      return `Downloading ${s.version ?? "the update"}… ${Math.round(s.progress * 100)} %`;
    case "ready":
      return `Version ${s.version ?? ""} is ready to install.`;
    case "latest":
      return `Version ${s.current} is the latest.`;
    case "error":
      return s.error ?? "The update check failed.";
    default:
      return `Version ${s.current}.`;
  }
}

export const AUTO_UPDATE_DETAIL = "Install new versions while brisklet is not in use.";

/** The automatic-updates row: shown on only while updates can happen, and why it is off. */
export function autoUpdateRow(s: UpdateStatus | null, setting: boolean): { on: boolean; disabled: boolean; detail: string } {
  if (s?.offReason) return { on: false, disabled: true, detail: s.offReason };
  return { on: setting, disabled: false, detail: AUTO_UPDATE_DETAIL };
}

/** Whether the page should ask for the status again soon (the download's progress). */
export function shouldPoll(s: UpdateStatus | null): boolean {
  return !!s && (s.state === "downloading" || s.state === "checking");
}
