import { useEffect, useState } from "preact/hooks";
import { ApiFailure, messageOf } from "../../shared/api";
import { formatDateTime } from "../../shared/format";
import { Dialog, ErrorText, PinDots, isTyping, useNow } from "../components";
import { useController } from "../context";

const kPinLength = 4;
// All the app knows then: the exam may have been submitted (the teacher ended it) or go on.
export const kEndedWithExamText = "The centre ended your sign-in. Sign in again to see your exam.";
const kDefaultLockMs = 5 * 60 * 1000;

interface Elsewhere {
  machine: string;
  since: string;
  username: string;
  pin: string;
}

interface Lock {
  until: number;
  message: string;
}

export function SignInPage() {
  const [controller, state] = useController();
  const [username, setUsername] = useState(() => controller.storedUsername());
  const [pin, setPin] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [elsewhere, setElsewhere] = useState<Elsewhere | null>(null);
  const [lock, setLock] = useState<Lock | null>(null);
  const now = useNow();
  const locked = lock !== null && now < lock.until;

  async function send(name: string, digits: string, force: boolean) {
    if (busy) return;
    setBusy(true);
    setError("");
    try {
      await controller.signIn(name, digits, force);
    } catch (err) {
      const failure = err instanceof ApiFailure ? err : null;
      if (failure?.code === "ACTIVE_ELSEWHERE") {
        setElsewhere({
          machine: String(failure.body.activeMachine ?? ""),
          since: String(failure.body.activeSince ?? ""),
          username: name,
          pin: digits,
        });
      } else if (failure?.code === "LOCKED") {
        const until = Date.parse(String(failure.body.lockedUntil ?? ""));
        setLock({ until: Number.isNaN(until) ? Date.now() + kDefaultLockMs : until, message: failure.message });
      } else {
        setError(messageOf(err));
      }
    } finally {
      setPin("");
      setBusy(false);
    }
  }

  function attempt(digits: string) {
    if (digits.length !== kPinLength) return;
    if (username.trim() === "") {
      setError("Type your username first.");
      return;
    }
    void send(username, digits, false);
  }

  function press(digit: string) {
    if (busy || pin.length >= kPinLength) return;
    const next = pin + digit;
    setPin(next);
    attempt(next);
  }

  function erase() {
    if (!busy) setPin(pin.slice(0, -1));
  }

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTyping(e.target) || locked || elsewhere) return;
      if (/^[0-9]$/.test(e.key)) press(e.key);
      else if (e.key === "Backspace") erase();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  return (
    <main class="page narrow">
      <header class="brand">
        <h1>Zelto</h1>
        {state.centreName && <p class="muted">{state.centreName}</p>}
      </header>
      {!state.reachable && (
        <p class="notice warn" role="alert">
          {state.unreachableText}
        </p>
      )}
      {state.reachable && state.signedOutText && (
        <p class="notice" role="status" data-testid="signed-out">
          {state.examLeftOpen ? kEndedWithExamText : state.signedOutText}
        </p>
      )}
      <section class="card">
        <label class="field">
          <span>Username</span>
          <input
            name="username"
            autocomplete="username"
            autocapitalize="none"
            spellcheck={false}
            value={username}
            onInput={(e) => setUsername(e.currentTarget.value)}
            onKeyDown={(e) => e.key === "Enter" && attempt(pin)}
          />
        </label>
        {locked ? (
          <div class="locked" data-testid="locked">
            <h2>Too many wrong PINs</h2>
            <p>{lock.message}</p>
            <p class="muted">You can try again at {new Date(lock.until).toLocaleTimeString()}.</p>
            <button type="button" class="button" onClick={() => setLock(null)}>
              Try again
            </button>
          </div>
        ) : (
          <div class="pin">
            <span class="field-label">PIN</span>
            <PinDots typed={pin.length} length={kPinLength} />
            <div class="pad" data-testid="pin-pad">
              {["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => (
                <button type="button" class="key" disabled={busy} onClick={() => press(d)}>
                  {d}
                </button>
              ))}
              <span />
              <button type="button" class="key" disabled={busy} onClick={() => press("0")}>
                0
              </button>
              <button type="button" class="key" aria-label="Delete" disabled={busy} onClick={erase}>
                ⌫
              </button>
            </div>
            {pin.length === kPinLength && !busy && (
              <button type="button" class="button primary wide" onClick={() => attempt(pin)}>
                Sign in
              </button>
            )}
            <ErrorText text={error} />
          </div>
        )}
      </section>
      {elsewhere && (
        <Dialog
          title="You're already practising on another computer"
          actions={
            <>
              <button type="button" class="button" onClick={() => setElsewhere(null)}>
                Stay there
              </button>
              <button
                type="button"
                class="button primary"
                onClick={() => {
                  const again = elsewhere;
                  setElsewhere(null);
                  void send(again.username, again.pin, true);
                }}
              >
                Continue here
              </button>
            </>
          }
        >
          <p>
            You are signed in on <strong>{elsewhere.machine}</strong>
            {elsewhere.since && <> since {formatDateTime(elsewhere.since)}</>}. Continuing here signs you out
            there.
          </p>
        </Dialog>
      )}
    </main>
  );
}
