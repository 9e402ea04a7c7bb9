// Reading the account replies and the sign-in form's steps, apart from the
// page so that they can be checked without a DOM.

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const count = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export interface Person {
  id: string;
  email: string;
  name: string;
  photoUrl: string | null;
}

export interface AccountStatus {
  signedIn: boolean;
  person: Person | null;
  error: string | null;
}

/** The status of "account_status", "sign_out", "sign_in_email_verify" and "account-changed". */
export function readStatus(v: unknown): AccountStatus | null {
  if (!isObj(v) || typeof v.signedIn !== "boolean") return null;
  let person: Person | null = null;
  if (isObj(v.person)) {
    const p = v.person;
    person = { id: text(p.id) ?? "", email: text(p.email) ?? "", name: text(p.name) ?? "", photoUrl: text(p.photoUrl) };
  }
  return { signedIn: v.signedIn, person, error: text(v.error) };
}

export interface Plan {
  name: string | null;
  admin: boolean;
  limit: number | null;
  used: number | null;
  left: number | null;
  resetsAt: string | null;
  stale: boolean;
}

export function readPlan(v: unknown): Plan | null {
  if (!isObj(v)) return null;
  const three = isObj(v.threeD) ? v.threeD : {};
  return {
    name: text(v.name),
    admin: v.admin === true,
    limit: count(three.limit),
    used: count(three.used),
    left: count(three.left),
    // A reset time may come as a text or as milliseconds; either is shown as a date.
    resetsAt: text(three.resetsAt) ?? (count(three.resetsAt) !== null ? String(three.resetsAt) : null),
    stale: v.stale === true,
  };
}

/** The line about 3D diagrams: "7 of 10 left", "7 left", or nothing when the plan does not say. */
export function threeDText(plan: Plan): string | null {
  if (plan.left === null) return null;
  return plan.limit === null ? `${plan.left} left` : `${plan.left} of ${plan.limit} left`;
}

/** The photo reply as an image source: only data URLs of images, never a link elsewhere. */
export function photoSource(v: unknown): string | null {
  return typeof v === "string" && v.startsWith("data:image/") ? v : null;
}

/** The initials shown when there is no photo. */
export function initials(person: Person): string {
  const source = person.name.trim() || person.email.trim();
  const words = source.split(/[\s@._-]+/).filter((w) => w !== "");
  const letters = words.slice(0, 2).map((w) => Array.from(w)[0]!.toUpperCase());
  return letters.join("") || "?";
}

// --- The e-mail sign-in form ---------------------------------------------

export interface SignInForm {
  step: "email" | "code";
  email: string;
  code: string;
  busy: boolean;
  error: string | null;
  notice: string | null;
}

export const initialForm: SignInForm = { step: "email", email: "", code: "", busy: false, error: null, notice: null };

export type FormAction =
  | { type: "email"; value: string }
  | { type: "code"; value: string }
  | { type: "start" } // a call went out
  | { type: "failed"; error: string }
  | { type: "codeSent" }
  | { type: "back" } // to the e-mail step, e.g. to correct the address
  | { type: "clear" } // another way of signing in went well: its failure is old news
  | { type: "done" }; // signed in, or signed in elsewhere

/** A plausible e-mail address: something, "@", something with a dot. The native side decides the rest. */
export function looksLikeEmail(value: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value.trim());
}

export function canSend(form: SignInForm): boolean {
  return !form.busy && form.step === "email" && looksLikeEmail(form.email);
}

export function canVerify(form: SignInForm): boolean {
  return !form.busy && form.step === "code" && form.code.trim() !== "";
}

export function formReducer(form: SignInForm, action: FormAction): SignInForm {
  switch (action.type) {
    case "email":
      return { ...form, email: action.value, error: null };
    case "code":
      return { ...form, code: action.value, error: null };
    case "start":
      return { ...form, busy: true, error: null, notice: null };
    case "failed":
      return { ...form, busy: false, error: action.error };
    case "codeSent":
      return { ...form, step: "code", code: "", busy: false, error: null, notice: `We sent a code to ${form.email.trim()}.` };
    case "back":
      return { ...form, step: "email", code: "", busy: false, error: null, notice: null };
    case "clear":
      return form.error === null ? form : { ...form, error: null };
    case "done":
      return initialForm;
  }
}

// --- Sign-out ---------------------------------------------------------------

/** The answer of "sync_sign_out_check": what a last sync left only on this computer. */
export interface SignOutCheck {
  synced: boolean; // a sync state was there, so the last pass ran and the counts are real
  unsent: number;
  what: string; // "2 notes and 1 folder"
  error: string | null; // the last pass's failure
}

export function readSignOutCheck(v: unknown): SignOutCheck | null {
  if (!isObj(v) || typeof v.synced !== "boolean") return null;
  const unsent = count(v.unsent) ?? 0;
  return { synced: v.synced, unsent: Math.max(0, Math.floor(unsent)), what: text(v.what) ?? "", error: text(v.error) };
}

/** What "remove from this computer" really removes: the whole library, all but notes with files. */
export const WIPE_LABEL =
  "Also remove all notes, folders, reminders and snippets from this computer (notes with attached files stay, as their files are only here)";

export interface SignOutChoice {
  label: string;
  wipe: boolean | null; // null: do not sign out
  danger?: boolean;
}

export interface SignOutQuestion {
  lines: string[];
  choices: SignOutChoice[];
}

const CANCEL: SignOutChoice = { label: "Cancel", wipe: null };
const KEEP: SignOutChoice = { label: "Sign out, keep everything here", wipe: false };

/**
 * What the page asks once the last sync has run, or null when nothing can be
 * lost and it signs out at once with the user's `wipe`. A check that could not
 * be made counts as one that found nothing certain.
 */
export function signOutQuestion(check: SignOutCheck | null, wipe: boolean): SignOutQuestion | null {
  const unsent = check && check.synced ? check.unsent : 0;
  if (unsent > 0) {
    const what = check!.what || `${unsent} items`;
    const one = unsent === 1;
    const lines = [`${what} ${one ? "is" : "are"} not on the server yet.`];
    if (check!.error) lines.push(check!.error);
    if (!wipe) {
      lines.push(
        `${one ? "It stays" : "They stay"} on this computer and ${one ? "goes" : "go"} to the server when you sign in again.`,
      );
      return { lines, choices: [{ label: "Sign out", wipe: false }, CANCEL] };
    }
    lines.push("Removing the library from this computer deletes them for good.");
    return { lines, choices: [KEEP, { label: "Remove them too", wipe: true, danger: true }, CANCEL] };
  }
  if (wipe && (!check || !check.synced)) {
    const lines = ["brisklet could not check what is on the server, so it cannot tell what removing would lose."];
    if (check?.error) lines.push(check.error);
    return { lines, choices: [KEEP, { label: "Remove anyway", wipe: true, danger: true }, CANCEL] };
  }
  return null;
}
