// The admin lock: while the status says "locked" the whole window is this PIN pad. After the
// lock-out text the pad rests for the lock-out's length, counting down.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { formatCountdown } from "../shared/format";
import { ErrorText, PinDots, useNow } from "../shared/ui";
import { invoke } from "./bridge";
import { toFailure } from "./failure";

export const kPinLength = 4;
export const kLockOutSec = 300;
export const kWrongPinText = "That PIN is not right.";
const kLockOutStart = "Too many wrong PINs.";

export function LockScreen(props: { onUnlocked: () => void }) {
  const [pin, setPinState] = useState("");
  // Digits typed faster than the page redraws all count: the pad reads the ref, not the state.
  const typed = useRef("");
  const setPin = (next: string) => {
    typed.current = next;
    setPinState(next);
  };
  const [busy, setBusy] = useState(false);
  const sending = useRef(false);
  const [error, setError] = useState("");
  const [restUntil, setRestUntil] = useState(0);
  const now = useNow(1000);
  const resting = restUntil > now;

  async function send(value: string) {
    sending.current = true;
    setBusy(true);
    try {
      const unlocked = await invoke("unlock_app", { pin: value });
      if (unlocked) {
        props.onUnlocked();
        return;
      }
      setError(kWrongPinText);
    } catch (err) {
      const failure = toFailure(err);
      setError(failure.message);
      if (failure.message.startsWith(kLockOutStart)) setRestUntil(Date.now() + kLockOutSec * 1000);
    } finally {
      sending.current = false;
      setPin("");
      setBusy(false);
    }
  }

  function press(digit: string) {
    if (sending.current || resting || typed.current.length >= kPinLength) return;
    const next = typed.current + digit;
    setPin(next);
    setError("");
    if (next.length === kPinLength) void send(next);
  }

  // Listening from the moment the pad shows (a layout effect runs before the page is painted),
  // so digits typed at once are not lost; the listener reads the latest `press`.
  const latestPress = useRef(press);
  latestPress.current = press;
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (/^[0-9]$/.test(e.key)) latestPress.current(e.key);
      else if (e.key === "Backspace") setPin(typed.current.slice(0, -1));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <main class="lock-screen" data-testid="lock-screen">
      <section class="card lock-card">
        <img src="./zelto-mark.svg" alt="" class="lock-mark" />
        <h1>Zelto is locked</h1>
        <p class="muted">Type the admin PIN to unlock.</p>
        <PinDots typed={pin.length} length={kPinLength} />
        <div class="pad">
          {["1", "2", "3", "4", "5", "6", "7", "8", "9"].map((d) => (
            <button type="button" class="key" disabled={busy || resting} onClick={() => press(d)}>
              {d}
            </button>
          ))}
          <button
            type="button"
            class="key"
            aria-label="Delete a digit"
            disabled={busy || pin === ""}
            onClick={() => setPin(pin.slice(0, -1))}
          >
            ⌫
          </button>
          <button type="button" class="key" disabled={busy || resting} onClick={() => press("0")}>
            0
          </button>
          <span />
        </div>
        <ErrorText text={error} />
        {resting && <p class="muted">You can try again in {formatCountdown((restUntil - now) / 1000)}.</p>}
      </section>
    </main>
  );
}
