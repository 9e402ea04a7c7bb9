import { useEffect, useReducer, useRef, useState } from "preact/hooks";
import { invoke, listen } from "../../bridge";
import { failureText } from "../settings/replies";
import {
  canSend,
  canVerify,
  formReducer,
  initialForm,
  initials,
  photoSource,
  readPlan,
  readSignOutCheck,
  readStatus,
  signOutQuestion,
  threeDText,
  WIPE_LABEL,
  type AccountStatus,
  type Person,
  type Plan,
  type SignOutQuestion,
} from "./account";
import "./account.css";
import { SyncStatus } from "../sync/SyncStatus";
import { SharesList } from "../shares/SharesList";

export function AccountPage() {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [failed, setFailed] = useState(false);
  // Counts the statuses taken, so that the same failure told twice is shown again.
  const [told, setTold] = useState(0);
  const takeStatus = (next: AccountStatus) => {
    setStatus(next);
    setTold((n) => n + 1);
  };

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const take = (reply: unknown) => {
      const next = readStatus(reply);
      if (gone || !next) return;
      takeStatus(next);
      setFailed(false);
    };
    // Subscribe first, so that a change between the read and the subscription is not missed.
    listen("account-changed", take).then(
      (s) => (gone ? s() : (stop = s)),
      () => {},
    );
    invoke("account_status").then(
      (reply) => (readStatus(reply) ? take(reply) : !gone && setFailed(true)),
      () => !gone && setFailed(true),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return (
    <section class="view account">
      <h1 class="view-title">Account</h1>
      {status === null ? (
        <p class="account-note">{failed ? "Could not read your account." : "Loading…"}</p>
      ) : status.signedIn && status.person ? (
        <>
          <SignedIn person={status.person} error={status.error} told={told} onStatus={takeStatus} />
          <SyncStatus />
          <SharesList />
        </>
      ) : (
        <SignInForm error={status.error} told={told} onStatus={takeStatus} />
      )}
    </section>
  );
}

function SignInForm({
  error,
  told,
  onStatus,
}: {
  error: string | null;
  told: number;
  onStatus: (s: AccountStatus) => void;
}) {
  const [form, dispatch] = useReducer(formReducer, initialForm);
  const [google, setGoogle] = useState<{ busy: boolean; error: string | null; waiting: boolean }>({
    busy: false,
    error: null,
    waiting: false,
  });
  const alive = useAlive();
  // The failure the native side reported (an expired link, a failed Google sign-in) stays
  // until the next step goes well.
  const shownError = useShownError(error, told);
  const succeeded = (from: "email" | "google") => {
    shownError.clear();
    if (from === "email") setGoogle((g) => (g.error === null ? g : { ...g, error: null }));
    else dispatch({ type: "clear" });
  };

  const send = () => {
    if (!canSend(form)) return;
    dispatch({ type: "start" });
    invoke("sign_in_email_start", { email: form.email.trim() }).then(
      () => {
        if (!alive.current) return;
        dispatch({ type: "codeSent" });
        succeeded("email");
      },
      (err) => alive.current && dispatch({ type: "failed", error: failureText(err) }),
    );
  };

  const verify = () => {
    if (!canVerify(form)) return;
    dispatch({ type: "start" });
    invoke("sign_in_email_verify", { code: form.code.trim() }).then(
      (reply) => {
        if (!alive.current) return;
        const next = readStatus(reply);
        dispatch({ type: "done" });
        succeeded("email");
        if (next) onStatus(next);
      },
      (err) => alive.current && dispatch({ type: "failed", error: failureText(err) }),
    );
  };

  const withGoogle = () => {
    setGoogle({ busy: true, error: null, waiting: false });
    invoke("sign_in_google").then(
      () => {
        if (!alive.current) return;
        setGoogle({ busy: false, error: null, waiting: true });
        succeeded("google");
      },
      (err) => alive.current && setGoogle({ busy: false, error: failureText(err), waiting: false }),
    );
  };

  return (
    <div class="account-card">
      <p class="account-lead">Sign in to keep your notes in sync and use 3D diagrams.</p>
      {shownError.value && (
        <p class="account-error" role="alert">
          {shownError.value}
        </p>
      )}
      {form.step === "email" ? (
        <form
          class="account-form"
          // The page's own check and the sign-in service decide what an address is: the
          // browser's e-mail rule refuses addresses with letters outside ASCII before them.
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            send();
          }}
        >
          <label class="account-label" for="account-email">
            E-mail
          </label>
          <div class="account-line">
            <input
              id="account-email"
              class="account-input"
              type="email"
              autocomplete="email"
              placeholder="you@example.com"
              value={form.email}
              disabled={form.busy}
              onInput={(e) => dispatch({ type: "email", value: (e.currentTarget as HTMLInputElement).value })}
            />
            <button type="submit" class="account-button primary" disabled={!canSend(form)}>
              {form.busy ? "Sending…" : "Send code"}
            </button>
          </div>
        </form>
      ) : (
        <form
          class="account-form"
          onSubmit={(e) => {
            e.preventDefault();
            verify();
          }}
        >
          {form.notice && <p class="account-notice">{form.notice}</p>}
          <label class="account-label" for="account-code">
            Code
          </label>
          <div class="account-line">
            <input
              id="account-code"
              class="account-input"
              type="text"
              inputMode="numeric"
              autocomplete="one-time-code"
              value={form.code}
              disabled={form.busy}
              onInput={(e) => dispatch({ type: "code", value: (e.currentTarget as HTMLInputElement).value })}
            />
            <button type="submit" class="account-button primary" disabled={!canVerify(form)}>
              {form.busy ? "Signing in…" : "Sign in"}
            </button>
          </div>
          <button type="button" class="account-link" disabled={form.busy} onClick={() => dispatch({ type: "back" })}>
            Use another e-mail
          </button>
        </form>
      )}
      {form.error && (
        <p class="account-error" role="alert">
          {form.error}
        </p>
      )}
      <div class="account-or">or</div>
      <button type="button" class="account-button" disabled={google.busy} onClick={withGoogle}>
        Sign in with Google
      </button>
      {google.waiting && <p class="account-notice">Finish signing in in your browser.</p>}
      {google.error && (
        <p class="account-error" role="alert">
          {google.error}
        </p>
      )}
    </div>
  );
}

function SignedIn({
  person,
  error,
  told,
  onStatus,
}: {
  person: Person;
  error: string | null;
  told: number;
  onStatus: (s: AccountStatus) => void;
}) {
  const [photo, setPhoto] = useState<string | null>(null);
  const [plan, setPlan] = useState<Plan | null | "failed">(null);
  const [wipe, setWipe] = useState(false);
  // The box as the user left it, read when the button is pressed (before a render may have
  // caught up with the last change).
  const wipeRef = useRef(false);
  const [out, setOut] = useState<SignOut>({ step: "idle", error: null });
  const shownError = useShownError(error, told);
  const alive = useAlive();

  // A different person (or a new photo) means reading both again.
  useEffect(() => {
    let gone = false;
    setPhoto(null);
    setPlan(null);
    invoke("account_photo").then(
      (reply) => !gone && setPhoto(photoSource(reply)),
      () => {},
    );
    invoke("plan_status").then(
      (reply) => !gone && setPlan(readPlan(reply) ?? "failed"),
      () => !gone && setPlan("failed"),
    );
    return () => {
      gone = true;
    };
  }, [person.id, person.photoUrl]);

  const signOut = (withWipe: boolean) => {
    setOut({ step: "signingOut", error: null });
    invoke("sign_out", { wipe: withWipe }).then(
      (reply) => {
        if (!alive.current) return;
        setOut({ step: "idle", error: null });
        shownError.clear();
        const next = readStatus(reply);
        if (next) onStatus(next);
      },
      (err) => alive.current && setOut({ step: "idle", error: failureText(err) }),
    );
  };

  // Sign-out first lets one last sync run and counts what is still only here; the user
  // then decides with those counts in front of them.
  const startSignOut = () => {
    const chosen = wipeRef.current;
    setOut({ step: "checking", error: null });
    invoke("sync_sign_out_check").then(
      (reply) => {
        if (!alive.current) return;
        const question = signOutQuestion(readSignOutCheck(reply), chosen);
        if (question) setOut({ step: "asking", question, error: null });
        else signOut(chosen);
      },
      () => {
        if (!alive.current) return;
        const question = signOutQuestion(null, chosen);
        if (question) setOut({ step: "asking", question, error: null });
        else signOut(chosen);
      },
    );
  };

  const threeD = plan && plan !== "failed" ? threeDText(plan) : null;
  const busy = out.step === "checking" || out.step === "signingOut";

  return (
    <div class="account-card">
      <div class="account-person">
        {photo ? (
          <img class="account-photo" src={photo} alt="" />
        ) : (
          <div class="account-photo account-initials" aria-hidden="true">
            {initials(person)}
          </div>
        )}
        <div class="account-who">
          {person.name && <div class="account-name">{person.name}</div>}
          <div class="account-email">{person.email}</div>
        </div>
      </div>
      {shownError.value && (
        <p class="account-error" role="alert">
          {shownError.value}
        </p>
      )}
      <dl class="account-plan">
        <dt>Plan</dt>
        <dd>
          {plan === null
            ? "Loading…"
            : plan === "failed"
              ? "Could not read your plan."
              : `${plan.name ?? "Unknown"}${plan.admin ? " (admin)" : ""}`}
        </dd>
        {threeD && (
          <>
            <dt>3D diagrams</dt>
            <dd>{threeD}</dd>
          </>
        )}
        {plan && plan !== "failed" && plan.resetsAt && (
          <>
            <dt>Resets</dt>
            <dd>{resetText(plan.resetsAt)}</dd>
          </>
        )}
      </dl>
      {plan && plan !== "failed" && plan.stale && <p class="account-note">This may be out of date.</p>}
      <label class="account-check">
        <input
          type="checkbox"
          checked={wipe}
          disabled={out.step !== "idle"}
          onChange={(e) => {
            wipeRef.current = (e.currentTarget as HTMLInputElement).checked;
            setWipe(wipeRef.current);
          }}
        />
        <span>{WIPE_LABEL}</span>
      </label>
      {out.step === "asking" ? (
        <SignOutAsk
          question={out.question}
          onChoose={(choice) => (choice === null ? setOut({ step: "idle", error: null }) : signOut(choice))}
        />
      ) : (
        <button type="button" class="account-button" disabled={busy} onClick={startSignOut}>
          {out.step === "checking"
            ? "Checking what is not on the server yet…"
            : out.step === "signingOut"
              ? "Signing out…"
              : "Sign out"}
        </button>
      )}
      {out.error && (
        <p class="account-error" role="alert">
          {out.error}
        </p>
      )}
    </div>
  );
}

type SignOut =
  | { step: "idle" | "checking" | "signingOut"; error: string | null }
  | { step: "asking"; question: SignOutQuestion; error: null };

function SignOutAsk({ question, onChoose }: { question: SignOutQuestion; onChoose: (wipe: boolean | null) => void }) {
  const first = useRef<HTMLButtonElement>(null);
  // The question takes the keyboard, on its safest answer.
  useEffect(() => first.current?.focus(), []);
  return (
    <div class="account-ask" role="alertdialog" aria-label="Sign out">
      {question.lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      <div class="account-ask-choices">
        {question.choices.map((c, i) => (
          <button
            key={c.label}
            ref={i === 0 ? first : undefined}
            type="button"
            class={c.danger ? "account-button danger" : "account-button"}
            onClick={() => onChoose(c.wipe)}
          >
            {c.label}
          </button>
        ))}
      </div>
    </div>
  );
}

// A reset time as a local date when it reads as one, otherwise as it came.
function resetText(value: string): string {
  const asNumber = /^\d+$/.test(value) ? Number(value) : NaN;
  const date = new Date(Number.isNaN(asNumber) ? value : asNumber);
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString();
}

function useAlive() {
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  return alive;
}

/** A failure handed down by the native side, shown until the next action goes well or a new one comes. */
function useShownError(error: string | null, told: number) {
  const [value, setValue] = useState(error);
  useEffect(() => setValue(error), [error, told]);
  return { value, clear: () => setValue(null) };
}
