// The admin lock: a 4-digit PIN that keeps the window locked until it is typed.
import { useEffect, useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useStatus } from "../context";

export function SettingsPage() {
  const [status, , poller] = useStatus();
  const [pin, setPin] = useState("");
  const [again, setAgain] = useState("");
  const [done, setDone] = useState("");
  const setPinAction = useAction();
  const toggle = useAction();
  const lock = useAction();
  const mismatch = again !== "" && pin !== again;
  // A failure to turn the lock on or off is past once the lock is as was asked, however it got so.
  useEffect(() => toggle.clear(), [status.adminLockOn]);

  return (
    <main class="page" data-testid="settings">
      <h1>Admin lock</h1>
      <section class="card">
        <p>
          The admin lock keeps this window locked behind a 4-digit PIN when Zelto starts and whenever you lock it.
        </p>
        <p data-testid="lock-state">
          <strong>{status.adminLockOn ? "The lock is on." : "The lock is off."}</strong>
        </p>
        <div class="actions left">
          <button
            type="button"
            class="button"
            disabled={toggle.busy}
            onClick={() =>
              void toggle.run(async () => {
                await invoke("set_lock_on", { on: !status.adminLockOn });
                await poller.refresh();
              })
            }
          >
            {status.adminLockOn ? "Turn the lock off" : "Turn the lock on"}
          </button>
          {status.adminLockOn && (
            <button
              type="button"
              class="button"
              disabled={lock.busy}
              onClick={() =>
                void lock.run(async () => {
                  await invoke("lock_app");
                  await poller.refresh();
                })
              }
            >
              Lock now
            </button>
          )}
        </div>
        <ErrorText text={toggle.error || lock.error} />
      </section>
      <section class="card">
        <h2>Set the admin PIN</h2>
        <form
          onInput={setPinAction.clear}
          onSubmit={(e) => {
            e.preventDefault();
            setDone("");
            void setPinAction.run(async () => {
              await invoke("set_admin_pin", { pin });
              setPin("");
              setAgain("");
              setDone("The PIN is set and the lock is on.");
              await poller.refresh();
            });
          }}
        >
          <div class="field-row">
            <label class="field">
              <span>New PIN</span>
              <input name="pin" type="password" inputMode="numeric" maxLength={4} value={pin} onInput={(e) => setPin(e.currentTarget.value)} />
            </label>
            <label class="field">
              <span>The PIN again</span>
              <input name="again" type="password" inputMode="numeric" maxLength={4} value={again} onInput={(e) => setAgain(e.currentTarget.value)} />
            </label>
          </div>
          <ErrorText text={mismatch ? "The two PINs differ." : setPinAction.error} />
          {done && (
            <p class="notice" role="status">
              {done}
            </p>
          )}
          <button type="submit" class="button primary" disabled={setPinAction.busy || pin === "" || pin !== again}>
            Set PIN
          </button>
        </form>
      </section>
    </main>
  );
}
