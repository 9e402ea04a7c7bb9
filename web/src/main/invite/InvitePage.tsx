import { useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { useCalls, useLoad } from "../settings/controls";
import {
  claimProblem,
  EMPTY_CLAIM,
  isSignIn,
  money,
  readProgramme,
  whatsAppLink,
  type ClaimForm,
  type Programme,
} from "./invite";
import "./invite.css";

const PHOTO_LIMIT = 5 * 1024 * 1024;

export function InvitePage({ onSignIn }: { onSignIn: () => void }) {
  const [signIn, setSignIn] = useState(false);
  const programme = useLoad(() =>
    invoke("referrals_me").then(readProgramme, (err) => {
      if (isSignIn(err)) setSignIn(true);
      throw err;
    }),
  );

  let body;
  if (signIn)
    body = (
      <div class="invite-card">
        <p class="invite-lead">Sign in to invite friends and see your rewards.</p>
        <button type="button" class="invite-button primary" onClick={onSignIn}>
          Sign in
        </button>
      </div>
    );
  else if (programme.loaded.state === "loading") body = <p class="invite-note">Loading…</p>;
  else if (programme.loaded.state === "failed")
    body = (
      <div class="invite-card">
        <p class="invite-note">Could not read the invite programme.</p>
        <button type="button" class="invite-button" onClick={programme.reload}>
          Try again
        </button>
      </div>
    );
  else body = <Programmed p={programme.loaded.value} reload={programme.reload} />;

  return (
    <section class="view invite">
      <h1 class="view-title">Invite friends</h1>
      {body}
    </section>
  );
}

function Programmed({ p, reload }: { p: Programme; reload: () => void }) {
  const calls = useCalls();
  const [code, setCode] = useState("");
  const [copied, setCopied] = useState(false);
  if (!p.enabled) return <p class="invite-note">The invite programme is closed right now.</p>;

  return (
    <>
      <div class="invite-card">
        {p.rewardMinor !== null && (
          <p class="invite-lead">
            Earn {money(p.rewardMinor, p.currency)} for every friend who joins with your link and keeps using brisklet.
          </p>
        )}
        {p.onlyFor && <p class="invite-note">For: {p.onlyFor}</p>}
        {p.member ? (
          <>
            <div class="invite-code" aria-label="Your code">
              {p.member.code}
            </div>
            {p.member.link && <div class="invite-link">{p.member.link}</div>}
            <div class="invite-actions">
              <button
                type="button"
                class="invite-button"
                disabled={!p.member.link}
                onClick={() =>
                  calls.run("share", () => invoke("referrals_copy", { text: p.member!.link }), () => setCopied(true))
                }
              >
                {copied ? "Copied" : "Copy link"}
              </button>
              <button
                type="button"
                class="invite-button"
                disabled={!p.member.link}
                onClick={() => calls.run("share", () => invoke("referrals_open", { url: whatsAppLink(p.member!.link) }))}
              >
                Share on WhatsApp
              </button>
            </div>
          </>
        ) : (
          <div class="invite-actions">
            <button
              type="button"
              class="invite-button primary"
              disabled={calls.busy.join}
              onClick={() => calls.run("join", () => invoke("referrals_join", { confirm: true }), reload, "share")}
            >
              Join and get my link
            </button>
          </div>
        )}
        {calls.errors.share && <p class="invite-error" role="alert">{calls.errors.share}</p>}
        {p.termsUrl && (
          <button type="button" class="invite-plain" onClick={() => calls.run("terms", () => invoke("referrals_open", { url: p.termsUrl }), undefined, "share")}>
            Terms of the programme
          </button>
        )}
      </div>

      {!p.invited && (
        <div class="invite-card">
          <h2 class="invite-heading">Have a friend's code?</h2>
          <form
            class="invite-line"
            onSubmit={(e) => {
              e.preventDefault();
              calls.run("accept", () => invoke("referrals_accept", { code }), () => {
                setCode("");
                reload();
              });
            }}
          >
            <input
              class="invite-input"
              aria-label="Friend's code"
              placeholder="Code"
              value={code}
              onInput={(e) => setCode((e.currentTarget as HTMLInputElement).value)}
            />
            <button type="submit" class="invite-button" disabled={calls.busy.accept || !code.trim()}>
              Use code
            </button>
          </form>
          {calls.errors.accept && <p class="invite-error" role="alert">{calls.errors.accept}</p>}
        </div>
      )}

      {p.member && (
        <div class="invite-card">
          <h2 class="invite-heading">Friends</h2>
          <p class="invite-note">
            {p.friends.qualified} counted, {p.friends.pending} waiting
          </p>
          {p.friends.list.length > 0 && (
            <ul class="invite-friends">
              {p.friends.list.map((f, i) => (
                <li key={i}>
                  <span>{f.name}</span>
                  <span class={`invite-status ${f.status}`}>{f.status === "qualified" ? "Counted" : "Waiting"}</span>
                </li>
              ))}
            </ul>
          )}
          <dl class="invite-balance">
            <dt>Ready to claim</dt>
            <dd>{money(p.balance.claimableMinor, p.currency)}</dd>
            <dt>Not yet unlocked</dt>
            <dd>{money(p.balance.lockedMinor, p.currency)}</dd>
            <dt>In a claim</dt>
            <dd>{money(p.balance.inClaimMinor, p.currency)}</dd>
            <dt>Paid</dt>
            <dd>{money(p.balance.paidMinor, p.currency)}</dd>
          </dl>
        </div>
      )}

      {p.openClaim ? (
        <div class="invite-card">
          <h2 class="invite-heading">Your claim</h2>
          <p class="invite-note">
            {p.openClaim.amountMinor !== null ? `${money(p.openClaim.amountMinor, p.currency)}: ` : ""}
            {p.openClaim.status || "open"}
          </p>
          <button
            type="button"
            class="invite-button"
            disabled={calls.busy.cancel}
            onClick={() => calls.run("cancel", () => invoke("referrals_cancel", { id: p.openClaim!.id }), reload)}
          >
            Cancel claim
          </button>
          {calls.errors.cancel && <p class="invite-error" role="alert">{calls.errors.cancel}</p>}
        </div>
      ) : (
        p.member && p.canClaim && <ClaimSection photoNeeded={p.member.idCardNeeded} done={reload} />
      )}
    </>
  );
}

function ClaimSection({ photoNeeded, done }: { photoNeeded: boolean; done: () => void }) {
  const [form, setForm] = useState<ClaimForm>(EMPTY_CLAIM);
  const [problem, setProblem] = useState<string | null>(null);
  const calls = useCalls();
  const set = (change: Partial<ClaimForm>) => {
    setForm((f) => ({ ...f, ...change }));
    setProblem(null);
  };
  const field = (key: "collegeName" | "payeeName" | "upiId" | "accountNo" | "accountNoConfirm" | "ifsc", label: string) => (
    <label class="invite-field">
      <span>{label}</span>
      <input
        class="invite-input"
        aria-label={label}
        value={form[key]}
        onInput={(e) => set({ [key]: (e.currentTarget as HTMLInputElement).value })}
      />
    </label>
  );

  const choosePhoto = (file: File | undefined) => {
    if (!file) return set({ photo: undefined, photoName: undefined });
    if (file.size > PHOTO_LIMIT) {
      setProblem("The photo can be at most 5 MB.");
      return;
    }
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      set({ photo: url.slice(url.indexOf(",") + 1), photoName: file.name });
    };
    reader.onerror = () => setProblem("The photo could not be read. Choose it again.");
    reader.readAsDataURL(file);
  };

  return (
    <div class="invite-card">
      <h2 class="invite-heading">Claim your reward</h2>
      <form
        class="invite-claim"
        onSubmit={(e) => {
          e.preventDefault();
          const missing = claimProblem(form, photoNeeded);
          if (missing) return setProblem(missing);
          calls.run("claim", () => invoke("referrals_claim", { claim: form }), done);
        }}
      >
        {field("collegeName", "College")}
        {field("payeeName", "Name of the person to be paid")}
        <label class="invite-field">
          <span>Paid by</span>
          <select
            class="invite-input"
            aria-label="Paid by"
            value={form.payoutMethod}
            onChange={(e) => set({ payoutMethod: (e.currentTarget as HTMLSelectElement).value as "upi" | "bank" })}
          >
            <option value="upi">UPI</option>
            <option value="bank">Bank transfer</option>
          </select>
        </label>
        {form.payoutMethod === "upi" ? (
          field("upiId", "UPI id")
        ) : (
          <>
            {field("accountNo", "Account number")}
            {field("accountNoConfirm", "Account number again")}
            {field("ifsc", "IFSC code")}
          </>
        )}
        {photoNeeded && (
          <label class="invite-field">
            <span>Photo of your ID card</span>
            <input
              type="file"
              accept="image/*"
              aria-label="Photo of your ID card"
              onChange={(e) => choosePhoto((e.currentTarget as HTMLInputElement).files?.[0])}
            />
          </label>
        )}
        <label class="invite-check">
          <input
            type="checkbox"
            aria-label="The details are right"
            checked={form.confirm}
            onChange={(e) => set({ confirm: (e.currentTarget as HTMLInputElement).checked })}
          />
          <span>The details are right</span>
        </label>
        <button type="submit" class="invite-button primary" disabled={calls.busy.claim}>
          {calls.busy.claim ? "Sending…" : "Send claim"}
        </button>
        {(problem ?? calls.errors.claim) && (
          <p class="invite-error" role="alert">
            {problem ?? calls.errors.claim}
          </p>
        )}
      </form>
    </div>
  );
}
