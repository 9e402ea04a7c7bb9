import { describe, expect, it } from "vitest";
import { readBackdrop } from "./backdrop";

describe("readBackdrop", () => {
  it("takes only a PNG data URL of base64 characters", () => {
    const cases: [unknown, string | null][] = [
      [{ backdrop: "data:image/png;base64,iVBORw0KGgo=" }, "data:image/png;base64,iVBORw0KGgo="],
      [{ backdrop: "data:image/png;base64,iVBO+/w" }, "data:image/png;base64,iVBO+/w"],
      [{ run: 3 }, null],
      [{ backdrop: null }, null],
      [{ backdrop: "data:image/png;base64," }, null],
      [{ backdrop: "data:image/svg+xml;base64,PHN2Zz4=" }, null],
      [{ backdrop: "https://example.com/x.png" }, null],
      [{ backdrop: 'data:image/png;base64,AAA") , url("https://x' }, null],
      [{ backdrop: "data:image/png;base64,AA==A" }, null],
      [null, null],
      ["data:image/png;base64,AAAA", null],
    ];
    for (const [payload, expected] of cases) expect(readBackdrop(payload)).toBe(expected);
  });
});
