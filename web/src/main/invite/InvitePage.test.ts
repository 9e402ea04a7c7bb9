// @vitest-environment jsdom
import { h, render } from "preact";
import { describe, expect, it, vi } from "vitest";
import { byText, click, fakeNative, findByText, pageRoot, settle, typeInto, waitFor } from "../testing";
import { claimProblem, EMPTY_CLAIM, readProgramme, whatsAppLink } from "./invite";
import { InvitePage } from "./InvitePage";

let root: HTMLElement;
pageRoot((r) => (root = r));

// The figures the maker's server sends for a member with money to claim.
const member = {
  program: { enabled: true, reward_minor: 2500, currency: "INR", only_for: "Students of colleges in India", terms_url: "https://brisklet.invalid/students/terms/" },
  invited: null,
  member: { code: "K7MPQ3", link: "https://brisklet.invalid/r/K7MPQ3", id_card_needed: false },
  friends: { pending: 1, qualified: 6, list: [{ name: "Asha", status: "pending" }, { name: "Rohan", status: "qualified" }] },
  balance: { claimable_minor: 10000, locked_minor: 5000, in_claim_minor: 0, paid_minor: 0 },
  can_claim: true,
  open_claim: null,
};

const input = (label: string) => root.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;

describe("the Invite friends page", () => {
  it("shows the code, copies and shares the link, and accepts a friend's code", async () => {
    const native = fakeNative({ referrals_me: member, referrals_copy: null, referrals_open: null, referrals_accept: { ok: true } });
    render(h(InvitePage, { onSignIn: () => {} }), root);
    await waitFor("the code", () => findByText(root, ".invite-code", "K7MPQ3"));
    expect(root.textContent).toContain("Asha");
    click(byText(root, "button", "Copy link"));
    await waitFor("the copy", () => native.of("referrals_copy").length === 1);
    expect(native.of("referrals_copy")[0]!.args).toEqual({ text: "https://brisklet.invalid/r/K7MPQ3" });
    click(byText(root, "button", "Share on WhatsApp"));
    await waitFor("the share", () => native.of("referrals_open").length === 1);
    expect(native.of("referrals_open")[0]!.args).toEqual({ url: whatsAppLink("https://brisklet.invalid/r/K7MPQ3") });
    expect(whatsAppLink("https://x/r/A B")).toMatch(/^https:\/\/wa\.me\/\?text=[^ ]+A%20B$/);

    typeInto(input("Friend's code"), "ab-12 cd");
    await waitFor("the button", () => !byText<HTMLButtonElement>(root, "button", "Use code").disabled);
    click(byText(root, "button", "Use code"));
    await waitFor("the accept", () => native.of("referrals_accept").length === 1);
    expect(native.of("referrals_accept")[0]!.args).toEqual({ code: "ab-12 cd" });
    await waitFor("the reload", () => native.of("referrals_me").length === 2);
  });

  it("sends a claim only once it is complete, and shows the server's refusal", async () => {
    const claims: unknown[] = [];
    fakeNative({
      referrals_me: member,
      referrals_claim: (a: Record<string, unknown>) => {
        claims.push(a.claim);
        throw "The account numbers do not match.";
      },
    });
    render(h(InvitePage, { onSignIn: () => {} }), root);
    await waitFor("the claim form", () => input("College"));
    click(byText(root, "button", "Send claim"));
    await waitFor("the problem", () => findByText(root, ".invite-error", "Enter your college's name."));
    expect(claims).toHaveLength(0);
    typeInto(input("College"), "IIT Bombay");
    typeInto(input("Name of the person to be paid"), "Zoë");
    typeInto(input("UPI id"), "zoe@upi");
    click(input("The details are right"));
    await settle(); // the page draws what was typed before the next press
    click(byText(root, "button", "Send claim"));
    await waitFor("the refusal", () => findByText(root, ".invite-error", "The account numbers do not match."));
    expect(claims[0]).toMatchObject({ collegeName: "IIT Bombay", payeeName: "Zoë", payoutMethod: "upi", upiId: "zoe@upi", confirm: true });
  });

  it("asks to sign in when nobody is, and says when the programme is closed", async () => {
    const onSignIn = vi.fn();
    fakeNative({ referrals_me: () => { throw "sign_in"; } });
    render(h(InvitePage, { onSignIn }), root);
    await waitFor("the sign-in", () => findByText(root, "button", "Sign in"));
    click(byText(root, "button", "Sign in"));
    expect(onSignIn).toHaveBeenCalled();

    render(null, root);
    fakeNative({ referrals_me: { program: { enabled: false } } });
    render(h(InvitePage, { onSignIn }), root);
    await waitFor("the closed note", () => findByText(root, ".invite-note", "The invite programme is closed right now."));
  });

  it("reads what the server leaves out as nothing", () => {
    const p = readProgramme({ program: { enabled: true }, member: { code: "" }, friends: { list: [null, { name: 3 }] } })!;
    expect(p.member).toBeNull();
    expect(p.friends.list).toEqual([]);
    expect(p.invited).toBe(false);
    expect(readProgramme("x")).toBeNull();
    const bank = { ...EMPTY_CLAIM, collegeName: "C", payeeName: "P", payoutMethod: "bank" as const, accountNo: "1", accountNoConfirm: "2", ifsc: "I", confirm: true };
    expect(claimProblem(bank, false)).toBe("The two account numbers are not the same.");
    expect(claimProblem({ ...bank, accountNoConfirm: "1" }, true)).toBe("Choose a photo of your ID card.");
    expect(claimProblem({ ...bank, accountNoConfirm: "1" }, false)).toBeNull();
  });
});
