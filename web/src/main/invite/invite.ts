// The referral programme as the maker's server sends it ("referrals_me"), read
// defensively: every field may be missing, and what is missing is not shown.

export interface Friend {
  name: string;
  status: string;
}

export interface Claim {
  id: string;
  status: string;
  amountMinor: number | null;
}

export interface Programme {
  enabled: boolean;
  onlyFor: string;
  rewardMinor: number | null;
  currency: string;
  termsUrl: string;
  invited: boolean;
  member: { code: string; link: string; idCardNeeded: boolean } | null;
  friends: { pending: number; qualified: number; list: Friend[] };
  balance: { claimableMinor: number; lockedMinor: number; inClaimMinor: number; paidMinor: number };
  canClaim: boolean;
  openClaim: Claim | null;
}

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | null => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Obj) : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? v : 0);

export function readProgramme(v: unknown): Programme | null {
  const o = obj(v);
  if (!o) return null;
  const program = obj(o.program) ?? {};
  const member = obj(o.member);
  const friends = obj(o.friends) ?? {};
  const balance = obj(o.balance) ?? {};
  const open = obj(o.open_claim);
  return {
    enabled: program.enabled === true,
    onlyFor: text(program.only_for),
    rewardMinor: typeof program.reward_minor === "number" ? program.reward_minor : null,
    currency: text(program.currency) || "INR",
    termsUrl: text(program.terms_url),
    invited: o.invited !== undefined && o.invited !== null,
    member: member && text(member.code)
      ? { code: text(member.code), link: text(member.link), idCardNeeded: member.id_card_needed === true }
      : null,
    friends: {
      pending: count(friends.pending),
      qualified: count(friends.qualified),
      list: (Array.isArray(friends.list) ? friends.list : [])
        .map(obj)
        .filter((f): f is Obj => f !== null && text(f.name) !== "")
        .map((f) => ({ name: text(f.name), status: text(f.status) })),
    },
    balance: {
      claimableMinor: count(balance.claimable_minor),
      lockedMinor: count(balance.locked_minor),
      inClaimMinor: count(balance.in_claim_minor),
      paidMinor: count(balance.paid_minor),
    },
    canClaim: o.can_claim === true,
    openClaim: open && text(open.id)
      ? { id: text(open.id), status: text(open.status), amountMinor: typeof open.amount_minor === "number" ? open.amount_minor : null }
      : null,
  };
}

/** An amount in the currency's minor unit (paise, cents) as the user reads it. */
export function money(minor: number, currency: string): string {
  try {
    return new Intl.NumberFormat(undefined, { style: "currency", currency }).format(minor / 100);
  } catch {
    return `${(minor / 100).toFixed(2)} ${currency}`;
  }
}

/** The invitation as WhatsApp opens it: the message with the link. */
export function whatsAppLink(link: string): string {
  const message = `I use brisklet to understand what's on my screen. Join with my link: ${link}`;
  return `https://wa.me/?text=${encodeURIComponent(message)}`;
}

export interface ClaimForm {
  collegeName: string;
  payeeName: string;
  payoutMethod: "upi" | "bank";
  upiId: string;
  accountNo: string;
  accountNoConfirm: string;
  ifsc: string;
  confirm: boolean;
  photo?: string;
  photoName?: string;
}

export const EMPTY_CLAIM: ClaimForm = {
  collegeName: "",
  payeeName: "",
  payoutMethod: "upi",
  upiId: "",
  accountNo: "",
  accountNoConfirm: "",
  ifsc: "",
  confirm: false,
};

/** What is still missing before the claim can be sent, in the form's order; null when nothing is. */
export function claimProblem(f: ClaimForm, photoNeeded: boolean): string | null {
  if (!f.collegeName.trim()) return "Enter your college's name.";
  if (!f.payeeName.trim()) return "Enter the name of the person to be paid.";
  if (f.payoutMethod === "upi") {
    if (!f.upiId.trim()) return "Enter the UPI id.";
  } else {
    if (!f.accountNo.trim()) return "Enter the account number.";
    if (f.accountNo.trim() !== f.accountNoConfirm.trim()) return "The two account numbers are not the same.";
    if (!f.ifsc.trim()) return "Enter the IFSC code.";
  }
  if (photoNeeded && !f.photo) return "Choose a photo of your ID card.";
  if (!f.confirm) return "Confirm that the details are right.";
  return null;
}

/** The page's words for a failure: "sign_in" is the native side's marker for "nobody is signed in". */
export function isSignIn(err: unknown): boolean {
  return err === "sign_in" || (err instanceof Error && err.message === "sign_in");
}
