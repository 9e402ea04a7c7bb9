import { describe, expect, it } from "vitest";
import {
  canSend,
  canVerify,
  formReducer,
  initialForm,
  initials,
  photoSource,
  readPlan,
  readStatus,
  threeDText,
  type FormAction,
  type SignInForm,
  readSignOutCheck,
  signOutQuestion,
} from "./account";

describe("readStatus", () => {
  it("reads a signed-in status and a signed-out one", () => {
    expect(
      readStatus({ signedIn: true, person: { id: "p1", email: "a@b.co", name: "Ann", photoUrl: null }, error: null }),
    ).toEqual({ signedIn: true, person: { id: "p1", email: "a@b.co", name: "Ann", photoUrl: null }, error: null });
    expect(readStatus({ signedIn: false, person: null, error: "The session ended." })).toEqual({
      signedIn: false,
      person: null,
      error: "The session ended.",
    });
  });

  it("turns odd members into empty ones and refuses a reply without signedIn", () => {
    expect(readStatus({ signedIn: true, person: { id: 7, email: null }, error: 3 })).toEqual({
      signedIn: true,
      person: { id: "", email: "", name: "", photoUrl: null },
      error: null,
    });
    for (const bad of [null, "yes", [], { signedIn: "true" }]) expect(readStatus(bad)).toBeNull();
  });
});

describe("plan", () => {
  it("reads the plan with missing 3D figures as null", () => {
    expect(readPlan({ signedIn: true, name: "Free", admin: false, threeD: { limit: null, used: 2, left: null, resetsAt: null }, stale: true })).toEqual({
      name: "Free",
      admin: false,
      limit: null,
      used: 2,
      left: null,
      resetsAt: null,
      stale: true,
    });
    expect(readPlan({ name: "Pro" })?.left).toBeNull();
    expect(readPlan("Pro")).toBeNull();
  });

  it.each([
    [{ left: 7, limit: 10 }, "7 of 10 left"],
    [{ left: 0, limit: 3 }, "0 of 3 left"],
    [{ left: 4, limit: null }, "4 left"],
    [{ left: null, limit: 10 }, null],
  ])("%o reads %s", (threeD, text) => {
    expect(threeDText(readPlan({ name: "x", threeD })!)).toBe(text);
  });
});

describe("photoSource", () => {
  it("accepts only data URLs of images", () => {
    expect(photoSource("data:image/png;base64,AAAA")).toBe("data:image/png;base64,AAAA");
    for (const bad of [
      "https://example.com/a.png",
      "javascript:alert(1)",
      "data:text/html,<script>",
      " data:image/png;base64,AA",
      null,
      42,
    ])
      expect(photoSource(bad)).toBeNull();
  });
});

describe("initials", () => {
  it.each([
    ["Ann Lee", "a@b.co", "AL"],
    ["  émile  zola  bis", "", "ÉZ"],
    ["", "john.doe@x.org", "JD"],
    ["", "", "?"],
  ])("%s / %s gives %s", (name, email, expected) => {
    expect(initials({ id: "", name, email, photoUrl: null })).toBe(expected);
  });
});

describe("the sign-in form", () => {
  const run = (...actions: FormAction[]): SignInForm => actions.reduce(formReducer, initialForm);

  it("goes from the address to the code and back to the start once signed in", () => {
    const sent = run({ type: "email", value: " ann@b.co " }, { type: "start" }, { type: "codeSent" });
    expect(sent).toMatchObject({ step: "code", busy: false, notice: "We sent a code to ann@b.co." });
    expect(canVerify(sent)).toBe(false);
    const typed = formReducer(sent, { type: "code", value: "123456" });
    expect(canVerify(typed)).toBe(true);
    expect(formReducer(typed, { type: "done" })).toEqual(initialForm);
  });

  it("keeps the step on a failure, shows the sentence, and clears it on the next edit", () => {
    const failed = run({ type: "email", value: "ann@b.co" }, { type: "start" }, { type: "failed", error: "Too many tries." });
    expect(failed).toMatchObject({ step: "email", busy: false, error: "Too many tries." });
    expect(formReducer(failed, { type: "email", value: "ann@b.com" }).error).toBeNull();
  });

  it("going back drops the code and the notice but keeps the address", () => {
    const back = run({ type: "email", value: "ann@b.co" }, { type: "codeSent" }, { type: "code", value: "12" }, { type: "back" });
    expect(back).toMatchObject({ step: "email", email: "ann@b.co", code: "", notice: null });
  });

  it("sends only a plausible address, and nothing while a call is out", () => {
    for (const email of ["", "ann", "ann@", "ann@b", "a b@c.de"]) expect(canSend(run({ type: "email", value: email }))).toBe(false);
    expect(canSend(run({ type: "email", value: "ann@b.co" }))).toBe(true);
    expect(canSend(run({ type: "email", value: "ann@b.co" }, { type: "start" }))).toBe(false);
  });
});

describe("the sign-out question", () => {
  const check = (unsent: number, what: string, synced = true, error: string | null = null) => ({ synced, unsent, what, error });

  it("reads the check, and nothing of the wrong shape", () => {
    expect(readSignOutCheck({ synced: true, unsent: 2, what: "2 notes", error: null })).toEqual(check(2, "2 notes"));
    expect(readSignOutCheck({ synced: true, unsent: -3, what: 7, error: 5 })).toEqual(check(0, ""));
    for (const bad of [null, "x", [], { unsent: 1 }]) expect(readSignOutCheck(bad)).toBeNull();
  });

  it.each<[string, ReturnType<typeof check> | null, boolean, string | null]>([
    ["one unsent, kept", check(1, "1 note"), false, "1 note is not on the server yet."],
    ["several, removed", check(4, "2 notes, 1 folder and 1 snippet"), true, "2 notes, 1 folder and 1 snippet are not on the server yet."],
    ["a count without words", check(2, ""), true, "2 items are not on the server yet."],
    ["a count not checked is not trusted", check(5, "5 notes", false), false, null],
    ["nothing to lose", check(0, ""), true, null],
    ["no answer, kept", null, false, null],
    ["no answer, removed", null, true, "brisklet could not check what is on the server, so it cannot tell what removing would lose."],
  ])("%s", (_name, value, wipe, first) => {
    const q = signOutQuestion(value, wipe);
    expect(q?.lines[0] ?? null).toBe(first);
    if (q) {
      expect(q.choices.at(-1)).toEqual({ label: "Cancel", wipe: null });
      // Removing is offered only when the user asked for it.
      expect(q.choices.some((c) => c.wipe === true)).toBe(wipe);
    }
  });
});
