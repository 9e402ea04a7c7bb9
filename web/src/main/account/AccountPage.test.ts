// @vitest-environment jsdom
import { h, render } from "preact";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountPage } from "./AccountPage";
import { WIPE_LABEL } from "./account";
import { byText, click, fakeNative, findByText, later, settle, waitFor, drainPaints } from "../testing";

afterAll(drainPaints);

const person = { id: "user_1", email: "zoë@exämple.org", name: "Zoë Ångström", photoUrl: "" };
const signedIn = { signedIn: true, person, error: null };
const signedOut = { signedIn: false, person: null, error: null };

let root: HTMLElement;
beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  render(null, root);
  root.remove();
  delete globalThis.__BRISKLET__;
  vi.restoreAllMocks();
});

const accountReplies = (check: unknown) => ({
  account_status: signedIn,
  account_photo: null,
  plan_status: { name: "Free", admin: false, threeD: {} },
  sync_status: { on: true, running: false, first: false, notesTotal: 0, notesDone: 0, syncedAt: null, error: null },
  sync_sign_out_check: check,
  sign_out: signedOut,
});

async function openSignedIn(check: unknown) {
  const native = fakeNative(accountReplies(check));
  render(h(AccountPage, {}), root);
  await waitFor("the signed-in card", () => findByText(root, "button", "Sign out"));
  return native;
}

const wipeBox = () => {
  const label = byText(root, "label", WIPE_LABEL);
  return label.querySelector<HTMLInputElement>("input[type=checkbox]")!;
};
const question = () => root.querySelector('[role="alertdialog"]');

describe("signing out", () => {
  it("runs the last sync first, shows what is not on the server, and keeps it when asked to", async () => {
    const native = await openSignedIn({ synced: true, unsent: 3, what: "2 notes and 1 folder", error: null });
    click(wipeBox());
    click(byText(root, "button", "Sign out"));
    const asked = await waitFor("the question", question);
    expect(native.of("sync_sign_out_check")).toHaveLength(1);
    expect(native.of("sign_out")).toHaveLength(0);
    expect(asked.textContent).toContain("2 notes and 1 folder are not on the server yet.");
    expect(asked.textContent).toContain("deletes them for good");
    click(byText(asked, "button", "Sign out, keep everything here"));
    await waitFor("the sign-out", () => native.of("sign_out").length > 0);
    expect(native.of("sign_out")[0]!.args).toEqual({ wipe: false });
  });

  it("removes the library only when the user chooses it with the counts in front of them", async () => {
    const native = await openSignedIn({ synced: true, unsent: 1, what: "1 note", error: "The last sync took too long." });
    click(wipeBox());
    click(byText(root, "button", "Sign out"));
    const asked = await waitFor("the question", question);
    expect(asked.textContent).toContain("1 note is not on the server yet.");
    expect(asked.textContent).toContain("The last sync took too long.");
    click(byText(asked, "button", "Remove them too"));
    await waitFor("the sign-out", () => native.of("sign_out").length > 0);
    expect(native.of("sign_out")[0]!.args).toEqual({ wipe: true });
  });

  it("cancels without signing out", async () => {
    const native = await openSignedIn({ synced: true, unsent: 2, what: "2 snippets", error: null });
    click(byText(root, "button", "Sign out"));
    const asked = await waitFor("the question", question);
    expect(asked.textContent).toContain("They stay on this computer");
    click(byText(asked, "button", "Cancel"));
    await settle();
    expect(question()).toBeNull();
    expect(native.of("sign_out")).toHaveLength(0);
    expect(findByText(root, "button", "Sign out")).toBeDefined();
  });

  it.each([
    ["nothing unsent, removing", { synced: true, unsent: 0, what: "", error: null }, true],
    ["nothing unsent, keeping", { synced: true, unsent: 0, what: "", error: null }, false],
    ["sync off, keeping", { synced: false, unsent: 0, what: "", error: null }, false],
  ])("signs out at once when nothing can be lost: %s", async (_name, check, wipe) => {
    const native = await openSignedIn(check);
    if (wipe) click(wipeBox());
    click(byText(root, "button", "Sign out"));
    await waitFor("the sign-out", () => native.of("sign_out").length > 0);
    expect(native.of("sign_out")[0]!.args).toEqual({ wipe });
    expect(question()).toBeNull();
  });

  it("asks before removing when nothing could be checked", async () => {
    const native = await openSignedIn({ synced: false, unsent: 0, what: "", error: null });
    click(wipeBox());
    click(byText(root, "button", "Sign out"));
    const asked = await waitFor("the question", question);
    expect(asked.textContent).toContain("could not check");
    expect(native.of("sign_out")).toHaveLength(0);
  });

  it("says it is checking while the last sync runs", async () => {
    const check = later<unknown>();
    const native = await openSignedIn(() => check.promise);
    click(byText(root, "button", "Sign out"));
    await waitFor("the checking state", () => findByText(root, "button", "Checking what is not on the server yet…"));
    expect(wipeBox().disabled).toBe(true);
    check.resolve({ synced: true, unsent: 0, what: "", error: null });
    await waitFor("the sign-out", () => native.of("sign_out").length > 0);
  });
});

describe("messages", () => {
  it("takes away a failure from the native side once the next step goes well", async () => {
    const native = fakeNative({
      account_status: { ...signedOut, error: "This sign-in link has expired. Start again from brisklet." },
      sign_in_google: () => {
        throw "The browser could not be opened.";
      },
      sign_in_email_start: null,
    });
    render(h(AccountPage, {}), root);
    await waitFor("the expired-link message", () => root.textContent?.includes("This sign-in link has expired"));
    click(byText(root, "button", "Sign in with Google"));
    await waitFor("the Google failure", () => root.textContent?.includes("The browser could not be opened."));
    const email = root.querySelector<HTMLInputElement>("#account-email")!;
    email.value = "zoë@example.org";
    email.dispatchEvent(new Event("input", { bubbles: true }));
    await settle();
    click(byText(root, "button", "Send code"));
    await waitFor("the code step", () => root.querySelector("#account-code"));
    expect(native.of("sign_in_email_start")[0]!.args).toEqual({ email: "zoë@example.org" });
    expect(root.textContent).not.toContain("This sign-in link has expired");
    expect(root.textContent).not.toContain("The browser could not be opened.");
    expect(root.querySelectorAll('[role="alert"]')).toHaveLength(0);
  });

  it("shows a failure told again after it was taken away", async () => {
    const native = fakeNative({ account_status: signedOut, sign_in_google: null });
    render(h(AccountPage, {}), root);
    await waitFor("the form", () => findByText(root, "button", "Sign in with Google"));
    await waitFor("the account listener", () => native.listening("account-changed"));
    const failed = { ...signedOut, error: "Google sign-in failed." };
    native.emit("account-changed", failed);
    await waitFor("the failure", () => root.textContent?.includes("Google sign-in failed."));
    click(byText(root, "button", "Sign in with Google"));
    await waitFor("the failure to go", () => !root.textContent?.includes("Google sign-in failed."));
    native.emit("account-changed", failed);
    await waitFor("the failure again", () => root.textContent?.includes("Google sign-in failed."));
  });
});
