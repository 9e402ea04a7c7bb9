// The snippets page's logic: reply reading, list order, language names and
// highlighting, and the file name offered when saving.
import hljs from "highlight.js/lib/common";

export interface Snippet {
  id: string;
  title: string;
  language: string;
  languageIsManual: boolean;
  code: string;
  source: string;
  isPinned: boolean;
  createdAt: string;
  updatedAt: string;
  lastCopiedAt?: string;
  copyCount: number;
}

export const PLAIN = "plain";

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);

export function readSnippet(v: unknown): Snippet | undefined {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return undefined;
  return {
    id: v.id,
    title: text(v.title),
    language: text(v.language) || PLAIN,
    languageIsManual: v.languageIsManual === true,
    code: text(v.code),
    source: text(v.source),
    isPinned: v.isPinned === true,
    createdAt: text(v.createdAt),
    updatedAt: text(v.updatedAt),
    lastCopiedAt: typeof v.lastCopiedAt === "string" ? v.lastCopiedAt : undefined,
    copyCount: typeof v.copyCount === "number" && Number.isFinite(v.copyCount) ? v.copyCount : 0,
  };
}

export function readSnippets(reply: unknown): Snippet[] {
  return (Array.isArray(reply) ? reply : []).map(readSnippet).filter((s): s is Snippet => s !== undefined);
}

/** Pinned snippets first, then the most recently changed; the store keeps no order of its own. */
export function sortSnippets(list: readonly Snippet[]): Snippet[] {
  return list
    .slice()
    .sort((a, b) => Number(b.isPinned) - Number(a.isPinned) || (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

export function replaceSnippet(list: readonly Snippet[], s: Snippet): Snippet[] {
  const i = list.findIndex((x) => x.id.toLowerCase() === s.id.toLowerCase());
  if (i < 0) return [...list, s];
  const next = list.slice();
  next[i] = s;
  return next;
}

export function displayTitle(s: Pick<Snippet, "title" | "code">): string {
  const title = s.title.trim();
  if (title) return title;
  const line = s.code.split("\n").find((l) => l.trim() !== "");
  return line ? line.trim().slice(0, 60) : "Empty snippet";
}

// The native side keeps a language only when it is 1 to 30 ASCII letters or
// digits, so names such as "php-template" are never offered or sent.
const STORABLE = /^[A-Za-z0-9]{1,30}$/;

/** The languages the picker offers: the highlighter's, those the store can keep. */
export function languages(): string[] {
  return hljs
    .listLanguages()
    .filter((l) => STORABLE.test(l) && l !== "plaintext")
    .sort();
}

/** The language the highlighter finds in the code, as the store can keep it. */
export function detectLanguage(code: string): string {
  if (code.trim() === "") return PLAIN;
  const found = hljs.highlightAuto(code).language;
  return found && STORABLE.test(found) && found !== "plaintext" ? found : PLAIN;
}

/**
 * The code as highlighted HTML. The highlighter escapes every character of
 * the code itself and adds only its own <span class="hljs-…"> elements, so
 * the result is safe to put into a <code> element as HTML.
 */
export function highlight(code: string, language: string): { html: string; language: string } {
  if (language !== PLAIN && hljs.getLanguage(language)) {
    return { html: hljs.highlight(code, { language, ignoreIllegals: true }).value, language };
  }
  if (language === PLAIN) return { html: escapeHtml(code), language: PLAIN };
  const auto = hljs.highlightAuto(code);
  return { html: auto.value, language: auto.language ?? PLAIN };
}

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#x27;" };

function escapeHtml(s: string): string {
  return s.replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

const EXTENSIONS: Record<string, string> = {
  bash: "sh",
  c: "c",
  cpp: "cpp",
  csharp: "cs",
  css: "css",
  go: "go",
  java: "java",
  javascript: "js",
  json: "json",
  kotlin: "kt",
  lua: "lua",
  markdown: "md",
  perl: "pl",
  php: "php",
  python: "py",
  ruby: "rb",
  rust: "rs",
  scss: "scss",
  shell: "sh",
  sql: "sql",
  swift: "swift",
  typescript: "ts",
  xml: "xml",
  yaml: "yaml",
};

/** The file name offered when the code is saved: the title made file-safe, and the language's extension. */
export function suggestedFileName(s: Pick<Snippet, "title" | "language">): string {
  const stem = s.title.replace(/[\/\\:*?"<>|\u0000-\u001f]+/g, " ").replace(/\s+/g, " ").trim().replace(/\.+$/, "").slice(0, 60) || "snippet";
  const ext = Object.prototype.hasOwnProperty.call(EXTENSIONS, s.language.toLowerCase()) ? EXTENSIONS[s.language.toLowerCase()] : "txt";
  return `${stem}.${ext}`;
}

/**
 * The edit for code typed by the user: the detected language comes along
 * unless the user picked one.
 */
export function codeEdit(code: string, languageIsManual: boolean): { code: string; language?: string } {
  return languageIsManual ? { code } : { code, language: detectLanguage(code) };
}
