import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventHandler, NativeBridge } from "../bridge";
import { CardPage, readQuiz } from "./page";
import { startCardPage } from "./start";

type Sent = Record<string, unknown>;

// Stands in for the native side: records every command and lets the test send "nb".
function fakeNative(quizReply: () => Promise<unknown> = async () => null) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const native: NativeBridge = {
    handlers: {},
    invoke(cmd, args) {
      calls.push({ cmd, args: args as Record<string, unknown> });
      return cmd === "card_quiz" ? quizReply() : Promise.resolve(null);
    },
    dispatch(event, payload) {
      for (const h of native.handlers[event] ?? []) (h as EventHandler)(payload);
    },
  };
  globalThis.__BRISKLET__ = native;
  const nb = (fn: string, ...args: unknown[]) => native.dispatch("nb", { fn, args });
  const events = () => calls.filter((c) => c.cmd === "card_event").map((c) => c.args.msg as Sent);
  const ofType = (type: string) => events().filter((m) => m.type === type);
  return { native, calls, nb, events, ofType };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

async function started(quizReply?: () => Promise<unknown>) {
  const native = fakeNative(quizReply);
  let changes = 0;
  const copied: string[] = [];
  const page = startCardPage({ copy: (t) => copied.push(t), changed: () => changes++, wordsHeight: () => 300 });
  await flush();
  return { ...native, page, copied, changes: () => changes };
}

const F35 = [
  '{"t":"card","title":"how it hovers","w":520,"h":380}',
  '{"t":"step","title":"One","say":"First.","point":{"x":10,"y":20,"label":"here"}}',
  '{"t":"box","id":"a","x":10,"y":10,"w":50,"h":30,"text":"a"}',
  '{"t":"step","title":"Two","say":"Second.","point":{"x":10,"y":20,"label":"here"}}',
  '{"t":"step","title":"Three","say":"Third."}',
].join("\n") + "\n";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  delete globalThis.__BRISKLET__;
  vi.restoreAllMocks();
});

describe("the card page", () => {
  it("listens for nb first, then reports ready and its size", async () => {
    const { calls } = await started();
    expect(calls.map((c) => (c.cmd === "card_event" ? (c.args.msg as Sent).type : c.cmd))).toEqual(["plugin:event|listen", "ready", "size", "snapshot"]);
    expect(calls[0].args).toEqual({ event: "nb" });
  });

  it("plays a streamed drawing: snapshots, pointer spots and steps as lines complete", async () => {
    const { nb, ofType, page } = await started();
    nb("reset");
    nb("setFollowup", true);
    nb("start", "How?");
    nb("level", "normal", [], false);
    // Cut in the middle of lines, three characters at a time.
    for (let i = 0; i < F35.length; i += 3) nb("feed", F35.slice(i, i + 3));
    expect(page.streaming).toBe(true);
    nb("end");

    const snaps = ofType("snapshot");
    expect(snaps.at(-1)).toEqual({
      type: "snapshot",
      title: "how it hovers",
      steps: [
        { title: "One", caption: "First." },
        { title: "Two", caption: "Second." },
        { title: "Three", caption: "Third." },
      ],
      index: 2,
      streaming: false,
      skipped: 0,
    });
    // No two snapshots in a row are the same.
    const keys = snaps.map((s) => JSON.stringify(s));
    expect(keys.every((k, i) => i === 0 || k !== keys[i - 1])).toBe(true);
    // Step two has the same spot as step one, so only the change to "none" is reported.
    expect(ofType("point")).toEqual([
      { type: "point", index: 0, point: { x: 10, y: 20, label: "here" } },
      { type: "point", index: 2, point: null },
    ]);
    expect(ofType("step").map((s) => [s.index, s.title, s.nextTitle])).toEqual([
      [0, "One", ""],
      [1, "Two", ""],
      [2, "Three", ""],
    ]);
    expect(ofType("size").at(-1)).toMatchObject({ width: 520 + 2 * 18 + 2 * 14 });
    expect(page.drawing()).not.toBeNull();
  });

  it("reports the next step when going back", async () => {
    const { nb, ofType, page } = await started();
    nb("start", "q");
    nb("feed", F35);
    nb("end");
    page.goTo(0);
    expect(ofType("step").at(-1)).toMatchObject({ index: 0, title: "One", nextTitle: "Two", nextSay: "Second." });
    expect(ofType("snapshot").at(-1)).toMatchObject({ index: 0 });
  });

  it("counts skipped lines and sends want3d once per answer", async () => {
    const { nb, ofType } = await started();
    nb("start", "q");
    nb("feed", '```json\n{"t":"3d","why":"it is round"}\nnot json\n{"type":"want3d"}\n```\n');
    nb("end");
    expect(ofType("want3d")).toEqual([{ type: "want3d", why: "it is round" }]);
    expect(ofType("snapshot").at(-1)).toMatchObject({ steps: [], skipped: 3 });
    nb("reset");
    nb("feed", '{"t":"3d"}\n');
    expect(ofType("want3d")).toHaveLength(2);
  });

  it("reads a words answer into steps and never draws it", async () => {
    const { nb, ofType, page } = await started();
    nb("start", "q");
    nb("feed", '{"t":"words","title":"w"}\n{"t":"head","title":"H"}\n{"t":"gist","text":"G **b**"}\n{"t":"item","title":"I","text":"T `c`"}\n{"t":"box","id":"x"}\n');
    nb("end");
    expect(page.family).toBe("words");
    expect(page.drawing()).toBeNull();
    expect(ofType("snapshot").at(-1)).toMatchObject({ title: "w", steps: [{ title: "H", caption: "G b" }, { title: "I", caption: "T c" }], skipped: 1 });
    page.drawIt();
    expect(ofType("drawIt")).toHaveLength(1);
  });

  it("clears everything on reset", async () => {
    const { nb, ofType, page } = await started();
    nb("start", "q");
    nb("feed", F35);
    nb("failed", "broke");
    expect(page.failure).toBe("broke");
    nb("reset");
    expect(page.failure).toBeNull();
    expect(page.question).toBe("");
    expect(ofType("snapshot").at(-1)).toEqual({ type: "snapshot", title: "", steps: [], index: 0, streaming: false, skipped: 0 });
  });

  it("ignores an unknown function with a warning", async () => {
    const { nb, page } = await started();
    nb("explode", 1);
    expect(console.warn).toHaveBeenCalled();
    expect(page.family).toBe("none");
  });

  it.each([
    ["level", ["expert", ["kid", "expert", "huge"], true], { current: "expert", levels: ["kid", "expert"], busy: true }],
    ["level", [null, [], false], { current: null, levels: [], busy: false }],
    ["level", ["normal", ["expert", "kid"], false], { current: "normal", levels: ["kid", "expert"], busy: false }],
  ])("%s %j", async (fn, args, expected) => {
    const { nb, page } = await started();
    nb(fn, ...(args as unknown[]));
    expect(page.level).toEqual(expected);
  });
});

describe("the user's actions", () => {
  async function answered() {
    const s = await started();
    s.nb("reset");
    s.nb("setFollowup", true);
    s.nb("start", "How?");
    s.nb("level", "normal", ["normal"], false);
    s.nb("feed", F35);
    s.nb("end");
    return s;
  }

  it("sends save, download and share with the answer", async () => {
    const { page, ofType } = await answered();
    page.goTo(1);
    page.save();
    page.download("pdf");
    page.download("gif");
    page.share();
    const answer = { scene: F35, question: "How?", title: "how it hovers" };
    expect(ofType("save")).toEqual([{ type: "save", index: 1, ...answer }]);
    expect(ofType("download")).toEqual([{ type: "download", format: "pdf", index: 1, ...answer }]);
    expect(ofType("share")).toEqual([{ type: "share", ...answer }]);
  });

  it("shares once until the native side answers", async () => {
    const { page, nb, ofType } = await answered();
    page.share();
    page.share();
    expect(ofType("share")).toHaveLength(1);
    expect(page.sharing).toBe(true);
    nb("shared", "shared", "Link copied. Anyone with it can watch this.", "https://brisklet.invalid/s/Ab12Cd");
    expect(page.sharing).toBe(false);
    expect(page.shared).toEqual({ status: "shared", message: "Link copied. Anyone with it can watch this.", link: "https://brisklet.invalid/s/Ab12Cd" });
    page.share();
    expect(ofType("share")).toHaveLength(2);
  });

  it("opens the note once the answer is saved", async () => {
    const { page, nb, ofType } = await answered();
    nb("saved", "saved", "Saved to Notes");
    page.save();
    expect(ofType("save")).toHaveLength(0);
    expect(ofType("openSaved")).toHaveLength(1);
  });

  // The card as the native side fills it: after an ask (the answer streamed in pieces, its
  // levels once the page is done) or reopened from the recent answers (the saved answer,
  // trimmed, in one piece).
  const ways: [string, (nb: (fn: string, ...args: unknown[]) => void) => void][] = [
    ["a fresh card", (nb) => {
      nb("reset");
      nb("setFollowup", true);
      nb("start", "How?");
      nb("level", "normal", [], false);
      for (let i = 0; i < F35.length; i += 40) nb("feed", F35.slice(i, i + 40));
      nb("end");
      nb("level", "normal", ["normal"], false);
    }],
    ["a card reopened from the recent answers", (nb) => {
      nb("reset");
      nb("setFollowup", true);
      nb("start", "How?");
      nb("level", "normal", ["normal"], false);
      nb("feed", F35.trim());
      nb("end");
    }],
  ];
  const CARD_LINE = '{"t":"card","title":"how the wings lift","w":520,"h":380}\n';
  const PART = CARD_LINE + '{"t":"step","title":"Wings","say":"Air goes over."}\n{"t":"box","id":"w","x":5,"y":5,"w":40,"h":20}\n{"t":"arr';
  // How a follow-up fails, as the card hears it: what of its answer came, then the failure.
  const failures: [string, string, string][] = [
    ["refused: very busy", "", "Claude is very busy right now. Try again in a minute."],
    ["refused: rate limited (429)", "", "Rate limited by the Claude API. Try again in a moment."],
    ["refused: server error (503)", "", "The Claude API answered with status 503."],
    ["a network error", "", "Couldn't reach brisklet's server: timeout. Check the connection and try again."],
    ["very busy after its first line", CARD_LINE, "Claude is very busy right now. Try again in a minute."],
    ["a stream that breaks midway", PART, "The answer broke off: the stream ended before the answer did. Try again."],
    ["cancelled midway", PART, "The answer was cancelled."],
  ];
  const cases = ways.flatMap(([way, fill]) => failures.map(([kind, came, message]) => [way, kind, fill, came, message] as const));

  it.each(cases)("%s keeps its answer on show when a follow-up fails: %s", async (_way, _kind, fill, came, message) => {
    const { page, nb, ofType } = await started();
    fill(nb);
    page.goTo(1);
    const drawn = JSON.stringify(page.drawing());
    nb("reset", true);
    nb("setFollowup", true);
    nb("start", "And the wings?");
    nb("level", "normal", [], false);
    expect(page.followupOpen).toBe(false);
    if (came !== "") nb("feed", came);
    nb("failed", message);
    expect(page.question).toBe("How?");
    expect(page.title()).toBe("how it hovers");
    expect(page.family).toBe("drawing");
    expect(page.index).toBe(1);
    expect(page.stepInfo()?.title).toBe("Two");
    expect(JSON.stringify(page.drawing())).toBe(drawn);
    expect(page.script.trim()).toBe(F35.trim());
    expect(page.failure).toBe(message);
    expect(page.followupOpen).toBe(true);
    expect(ofType("snapshot").at(-1)).toMatchObject({ title: "how it hovers", index: 1, streaming: false, steps: [{ title: "One" }, { title: "Two" }, { title: "Three" }] });
    // Failing again on Try again still leaves it there.
    nb("reset", true);
    nb("setFollowup", true);
    nb("start", "And the wings?");
    nb("feed", CARD_LINE);
    nb("failed", "broke");
    expect(page.title()).toBe("how it hovers");
    expect(page.family).toBe("drawing");
    expect(page.failure).toBe("broke");
    expect(page.followupOpen).toBe(true);
  });

  it.each([
    ["a new question", () => [["reset"], ["start", "q"], ["failed", "broke"]]],
    ["a follow-up that was answered", () => [["reset", true], ["start", "q"], ["feed", '{"t":"card","title":"new"}\n{"t":"step","title":"N"}\n'], ["end"], ["failed", "broke"]]],
    ["a follow-up asked while an answer still streamed", () => [["reset"], ["start", "q"], ["feed", '{"t":"card","title":"new"}\n'], ["reset", true], ["start", "q2"], ["failed", "broke"]]],
  ] as [string, () => unknown[][]][])("keeps no earlier answer after %s", async (_name, steps) => {
    const { page, nb } = await answered();
    for (const [fn, ...args] of steps()) nb(fn as string, ...args);
    expect(page.failure).toBe("broke");
    expect(page.restored).toBe(false);
    expect(page.title()).not.toBe("how it hovers");
    expect(page.followupOpen).toBe(false);
  });

  it("sends a follow-up trimmed, and never an empty one", async () => {
    const { page, ofType } = await answered();
    expect(page.askFollowup("   ")).toBe(false);
    expect(page.askFollowup("  and then?  ")).toBe(true);
    expect(ofType("followup")).toEqual([{ type: "followup", text: "and then?" }]);
  });

  it("changes the level only when the answer is complete and the level is another", async () => {
    const { page, nb, ofType } = await answered();
    page.pickLevel("normal");
    page.pickLevel("huge");
    page.pickLevel("kid");
    nb("reset");
    nb("start", "q");
    nb("level", "normal", [], false);
    nb("feed", '{"t":"card"}\n');
    page.pickLevel("expert");
    expect(ofType("level")).toEqual([{ type: "level", level: "kid" }]);
  });

  it("copies the steps of a drawing", async () => {
    const { page, copied } = await answered();
    page.copyAnswer();
    expect(copied).toEqual(["1. One — First.\n2. Two — Second.\n3. Three — Third."]);
  });

  it("runs a quiz from the native reply", async () => {
    const reply = { questions: [{ question: "Q?", choices: ["a", "b"], answer: 1, why: "because" }, { question: "bad", choices: ["a"], answer: 0, why: "" }] };
    const s = await started(async () => reply);
    s.nb("start", "How?");
    s.nb("feed", F35);
    s.nb("end");
    await s.page.startQuiz();
    expect(s.calls.find((c) => c.cmd === "card_quiz")?.args).toEqual({ question: "How?", title: "how it hovers", scene: F35 });
    expect(s.page.quiz.status).toBe("open");
    expect(s.page.quiz.questions).toHaveLength(1);
    s.page.pickChoice(1);
    s.page.pickChoice(0);
    expect(s.page.quiz.picks).toEqual([1]);
    s.page.nextQuestion();
    expect(s.page.quiz.index).toBe(1);
    expect(s.page.quizScore()).toBe(1);
  });

  it("shows the quiz's failure text", async () => {
    const s = await started(() => Promise.reject("Sign in to ask."));
    s.nb("start", "How?");
    s.nb("feed", F35);
    s.nb("end");
    await s.page.startQuiz();
    expect(s.page.quiz).toMatchObject({ status: "error", error: "Sign in to ask." });
  });

  it("follows quizPreview and quizClose", async () => {
    const { nb, page } = await started();
    const quiz = { questions: [1, 2, 3].map((n) => ({ question: `Q${n}`, choices: ["a", "b", "c"], answer: n - 1, why: "" })) };
    nb("quizPreview", quiz, 0, [0]);
    expect(page.quiz).toMatchObject({ status: "open", index: 0, picks: [0] });
    nb("quizPreview", quiz, 3, [0, 2, 0]);
    expect(page.quiz.index).toBe(3);
    expect(page.quizScore()).toBe(1);
    nb("quizClose");
    expect(page.quiz.status).toBe("idle");
  });
});

describe("readQuiz", () => {
  it("keeps only questions the page can show", () => {
    expect(
      readQuiz({
        questions: [
          { question: "ok", choices: ["a", "b"], answer: 0, why: "w" },
          { question: "answer out of range", choices: ["a", "b"], answer: 2 },
          { question: "fraction", choices: ["a", "b"], answer: 0.5 },
          { question: 3, choices: ["a", "b"], answer: 0 },
          "junk",
        ],
      }),
    ).toEqual([{ question: "ok", choices: ["a", "b"], answer: 0, why: "w" }]);
    expect(readQuiz(null)).toEqual([]);
  });
});

describe("CardPage without a bridge", () => {
  it("replays step by step on its timer and stops at the last step", () => {
    const timers: (() => void)[] = [];
    const sent: Sent[] = [];
    const page = new CardPage({ send: (m) => sent.push(m), quiz: async () => null, copy: () => {}, changed: () => {}, setTimer: (fn) => timers.push(fn), clearTimer: () => {} });
    page.handle({ fn: "start", args: ["q"] });
    page.handle({ fn: "feed", args: [F35] });
    page.handle({ fn: "end", args: [] });
    page.replay();
    expect(page.index).toBe(0);
    timers.shift()!();
    expect(page.index).toBe(1);
    timers.shift()!();
    expect(page.index).toBe(2);
    expect(page.replaying).toBe(true);
    expect(timers).toHaveLength(1);
    timers.shift()!();
    expect(page.replaying).toBe(false);
  });
});
