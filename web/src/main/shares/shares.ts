// The user's share links as the native side lists them ("shares_list").

export interface Share {
  code: string;
  url: string;
  title: string;
  question: string;
  views: number;
  createdAt: number;
}

export function readShares(v: unknown): Share[] | null {
  if (!Array.isArray(v)) return null;
  const out: Share[] = [];
  for (const e of v) {
    if (typeof e !== "object" || e === null) continue;
    const o = e as Record<string, unknown>;
    if (typeof o.code !== "string" || typeof o.url !== "string") continue;
    out.push({
      code: o.code,
      url: o.url,
      title: typeof o.title === "string" ? o.title : "",
      question: typeof o.question === "string" ? o.question : "",
      views: typeof o.views === "number" ? o.views : 0,
      createdAt: typeof o.createdAt === "number" ? o.createdAt : 0,
    });
  }
  return out;
}

export function viewsText(views: number): string {
  return views === 1 ? "1 view" : `${views} views`;
}
