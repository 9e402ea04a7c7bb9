import { describe, expect, it } from "vitest";
import {
  codeEdit,
  detectLanguage,
  displayTitle,
  highlight,
  languages,
  readSnippets,
  sortSnippets,
  suggestedFileName,
  type Snippet,
} from "./model";

const PY = "def greet(name):\n    import os\n    print(f'hello {name}')\n    return os.path.join('a', name)\n";

function snip(id: string, extra: Partial<Snippet> = {}): Snippet {
  return {
    id,
    title: id,
    language: "plain",
    languageIsManual: false,
    code: "",
    source: "",
    isPinned: false,
    createdAt: "2025-01-01T00:00:00Z",
    updatedAt: "2025-01-01T00:00:00Z",
    copyCount: 0,
    ...extra,
  };
}

describe("readSnippets", () => {
  it("reads the list, dropping entries without id and defaulting missing fields", () => {
    const list = readSnippets([{ id: "A", code: "x", language: "", copyCount: 3, lastCopiedAt: "2025-01-01T00:00:00Z" }, { code: "y" }, 5]);
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: "A", code: "x", language: "plain", copyCount: 3, isPinned: false });
    expect(readSnippets({})).toEqual([]);
  });

  it("orders pinned first, then the latest change", () => {
    const list = [
      snip("a", { updatedAt: "2025-01-01T00:00:00Z" }),
      snip("b", { updatedAt: "2025-02-01T00:00:00Z" }),
      snip("p", { isPinned: true }),
    ];
    expect(sortSnippets(list).map((s) => s.id)).toEqual(["p", "b", "a"]);
  });

  it.each([
    [{ title: " T ", code: "x" }, "T"],
    [{ title: "", code: "\n  let x = 1;\n" }, "let x = 1;"],
    [{ title: "", code: "" }, "Empty snippet"],
  ])("titles %j as %s", (s, t) => expect(displayTitle(s)).toBe(t));
});

describe("languages", () => {
  it("offers only names the store can keep", () => {
    const names = languages();
    expect(names).toContain("python");
    expect(names).not.toContain("php-template");
    expect(names.every((n) => /^[A-Za-z0-9]{1,30}$/.test(n))).toBe(true);
  });

  it("detects a language in code, and plain for blank text", () => {
    expect(detectLanguage(PY)).toBe("python");
    expect(detectLanguage("  \n")).toBe("plain");
  });

  it("detects only while the user has not picked the language", () => {
    expect(codeEdit(PY, false)).toEqual({ code: PY, language: "python" });
    expect(codeEdit(PY, true)).toEqual({ code: PY });
  });
});

describe("highlight", () => {
  // The result goes into the page as HTML, so the code's own markup must come out escaped.
  it.each(["plain", "python", "javascript", "nosuchlanguage"])("escapes markup in the code (%s)", (lang) => {
    const out = highlight('<img src=x onerror="alert(1)"> & <script>x()</script>', lang);
    expect(out.html).not.toMatch(/<(img|script)/i);
    expect(out.html).toContain("&lt;");
  });

  it("uses the stored language, or finds one when the stored one is unknown", () => {
    expect(highlight(PY, "python")).toMatchObject({ language: "python" });
    expect(highlight(PY, "python").html).toContain('class="hljs-keyword"');
    expect(highlight(PY, "plain")).toMatchObject({ language: "plain" });
    expect(highlight(PY, "nosuchlanguage").language).toBe("python");
  });
});

describe("suggestedFileName", () => {
  it.each([
    [{ title: "Greet", language: "python" }, "Greet.py"],
    [{ title: "a/b: c?", language: "JavaScript" }, "a b c.js"],
    [{ title: "  ", language: "plain" }, "snippet.txt"],
    [{ title: "x", language: "constructor" }, "x.txt"],
  ])("names %j %s", (s, name) => expect(suggestedFileName(s)).toBe(name));
});
