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
  readStatus,
  threeDText,
  type AccountStatus,
  type Person,
  type Plan,
} from "./account";
import "./account.css";
import { SyncStatus } from "../sync/SyncStatus";

export function AccountPage() {
  const [status, setStatus] = useState<AccountStatus | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | undefined;
    const take = (reply: unknown) => {
      const next = readStatus(reply);
      if (gone || !next) return;
      setStatus(next);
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
          <SignedIn person={status.person} error={status.error} onStatus={setStatus} />
          <SyncStatus />
        </>
      ) : (
        <SignInForm error={status.error} onStatus={setStatus} />
      )}
    </section>
  );
}

function SignInForm({ error, onStatus }: { error: string | null; onStatus: (s: AccountStatus) => void }) {
  const [form, dispatch] = useReducer(formReducer, initialForm);
  const [google, setGoogle] = useState<{ busy: boolean; error: string | null; waiting: boolean }>({
    busy: false,
    error: null,
    waiting: false,
  });
  const alive = useAlive();

  const send = () => {
    if (!canSend(form)) return;
    dispatch({ type: "start" });
    invoke("sign_in_email_start", { email: form.email.trim() }).then(
      () => alive.current && dispatch({ type: "codeSent" }),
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
        if (next) onStatus(next);
      },
      (err) => alive.current && dispatch({ type: "failed", error: failureText(err) }),
    );
  };

  const withGoogle = () => {
    setGoogle({ busy: true, error: null, waiting: false });
    invoke("sign_in_google").then(
      () => alive.current && setGoogle({ busy: false, error: null, waiting: true }),
      (err) => alive.current && setGoogle({ busy: false, error: failureText(err), waiting: false }),
    );
  };

  return (
    <div class="account-card">
      <p class="account-lead">Sign in to keep your notes in sync and use 3D diagrams.</p>
      {error && (
        <p class="account-error" role="alert">
          {error}
        </p>
      )}
      {form.step === "email" ? (
        <form
          class="account-form"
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
  onStatus,
}: {
  person: Person;
  error: string | null;
  onStatus: (s: AccountStatus) => void;
}) {
  const [photo, setPhoto] = useState<string | null>(null);
  const [plan, setPlan] = useState<Plan | null | "failed">(null);
  const [wipe, setWipe] = useState(false);
  const [out, setOut] = useState<{ busy: boolean; error: string | null }>({ busy: false, error: null });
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

  const signOut = () => {
    setOut({ busy: true, error: null });
    invoke("sign_out", { wipe }).then(
      (reply) => {
        if (!alive.current) return;
        setOut({ busy: false, error: null });
        const next = readStatus(reply);
        if (next) onStatus(next);
      },
      (err) => alive.current && setOut({ busy: false, error: failureText(err) }),
    );
  };

  const threeD = plan && plan !== "failed" ? threeDText(plan) : null;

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
        <div>
          {person.name && <div class="account-name">{person.name}</div>}
          <div class="account-email">{person.email}</div>
        </div>
      </div>
      {error && (
        <p class="account-error" role="alert">
          {error}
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
        <input type="checkbox" checked={wipe} onChange={(e) => setWipe((e.currentTarget as HTMLInputElement).checked)} />
        Also remove the items synced with this account from this computer
      </label>
      <button type="button" class="account-button" disabled={out.busy} onClick={signOut}>
        {out.busy ? "Signing out…" : "Sign out"}
      </button>
      {out.error && (
        <p class="account-error" role="alert">
          {out.error}
        </p>
      )}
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
