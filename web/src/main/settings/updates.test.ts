import { describe, expect, it } from "vitest";
import { readUpdateStatus, shouldPoll, updateStatusLine } from "./updates";

const base = { state: "idle", version: null, progress: 0, error: null, checkedAt: null, autoInstall: true, current: "1.0.0" };

describe("update status", () => {
  it("reads a reply and refuses what is not one", () => {
    expect(readUpdateStatus(base)?.current).toBe("1.0.0");
    expect(readUpdateStatus(null)).toBeNull();
    expect(readUpdateStatus({ state: "idle" })).toBeNull();
    expect(readUpdateStatus({ ...base, progress: 7 })?.progress).toBe(1);
    expect(readUpdateStatus({ ...base, progress: "x" })?.progress).toBe(0);
  });

  it.each([
    [{ state: "off" }, "Version 1.0.0. This copy does not update itself."],
    [{ state: "downloading", version: "1.1.0", progress: 0.426 }, "Downloading 1.1.0… 43 %"],
    [{ state: "ready", version: "1.1.0", progress: 1 }, "Version 1.1.0 is ready to install."],
    [{ state: "latest" }, "Version 1.0.0 is the latest."],
    [{ state: "error", error: "The download broke off before the end" }, "The download broke off before the end"],
    [{ state: "idle" }, "Version 1.0.0."],
  ])("says %j as %s", (change, line) => {
    expect(updateStatusLine(readUpdateStatus({ ...base, ...change })!)).toBe(line);
  });

  it("polls only while something runs", () => {
    expect(shouldPoll(readUpdateStatus({ ...base, state: "downloading" }))).toBe(true);
    expect(shouldPoll(readUpdateStatus({ ...base, state: "ready" }))).toBe(false);
    expect(shouldPoll(null)).toBe(false);
  });
});
