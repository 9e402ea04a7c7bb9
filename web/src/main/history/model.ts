// The History page's reading of the native side's list ("history_list"): one
// item per answer asked, newest shown first.

export interface HistoryItem {
  id: string;
  question: string;
  title: string;
  stepCount: number;
  hasPicture: boolean;
  highQuality: boolean;
  notebook: boolean;
  created: number;
  lastShown: number;
  timesShown: number;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The items of a reply; anything that is not an item with an id is left out. */
export function readHistory(reply: unknown): HistoryItem[] {
  if (!Array.isArray(reply)) return [];
  const out: HistoryItem[] = [];
  for (const raw of reply) {
    if (!raw || typeof raw !== "object") continue;
    const r = raw as Record<string, unknown>;
    const id = text(r.id);
    if (!id) continue;
    out.push({
      id,
      question: text(r.question),
      title: text(r.title),
      stepCount: whole(r.stepCount),
      hasPicture: r.hasPicture === true,
      highQuality: r.highQuality === true,
      notebook: r.notebook === true,
      created: whole(r.created),
      lastShown: whole(r.lastShown),
      timesShown: whole(r.timesShown),
    });
  }
  // The native side sends them newest first already; sorting again keeps the
  // page right whatever order a reply has (stable, so ties keep their order).
  return out.sort((a, b) => b.lastShown - a.lastShown);
}

/** The line under the question: what kind of answer it was and its size. */
export function kindOf(item: HistoryItem): string {
  if (item.highQuality && !item.notebook) return "3D";
  if (item.stepCount <= 0) return "Answer";
  return item.stepCount === 1 ? "1 step" : `${item.stepCount} steps`;
}

/** "Today, 14:05", "Yesterday, 09:12" or "3 Mar 2025, 09:12", in local time. */
export function whenText(ms: number, now: number = Date.now()): string {
  if (!ms) return "";
  const d = new Date(ms);
  const time = d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  const day = (t: Date) => new Date(t.getFullYear(), t.getMonth(), t.getDate()).getTime();
  const today = day(new Date(now));
  const that = day(d);
  if (that === today) return `Today, ${time}`;
  if (today - that === 86_400_000 || (today - that > 82_000_000 && today - that < 90_000_000))
    return `Yesterday, ${time}`;
  const date = d.toLocaleDateString(undefined, { day: "numeric", month: "short", year: "numeric" });
  return `${date}, ${time}`;
}
