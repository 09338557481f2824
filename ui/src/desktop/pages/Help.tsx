// Updates and help: looking for a newer Zelto, installing it (no progress is reported, and the
// program restarts at the end), and links that open outside the program.
import { useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop, useStatus } from "../context";
import type { AvailableUpdate } from "../types";

export const kHelpLinks = [{ text: "Zelto student website", url: "https://zelto.ng" }] as const;

export function HelpPage() {
  const [status] = useStatus();
  const { dialogs } = useDesktop();
  const [update, setUpdate] = useState<AvailableUpdate | null | undefined>(undefined);
  const check = useAction();
  const install = useAction();
  const open = useAction();

  async function installNow() {
    const ok = await dialogs.confirm({
      title: `Install Zelto ${update?.version ?? ""}?`,
      body: <p>The download can take a few minutes and shows no progress. Zelto then restarts on its own.</p>,
      confirm: "Install and restart",
    });
    if (ok) await install.run(() => invoke("install_update"));
  }

  return (
    <main class="page" data-testid="help">
      <h1>Updates and help</h1>
      <section class="card">
        <h2>Updates</h2>
        <p>This is Zelto {status?.device.appVersion}.</p>
        <button type="button" class="button" disabled={check.busy || install.busy} onClick={() => void check.run(async () => setUpdate(await invoke("check_update")))}>
          {check.busy ? "Checking…" : "Check for updates"}
        </button>
        <ErrorText text={check.error} />
        {update === null && (
          <p class="notice" role="status">
            Zelto is up to date.
          </p>
        )}
        {update && (
          <div class="notice" role="status">
            <p>
              <strong>Zelto {update.version} is available.</strong>
            </p>
            {update.notes && <p class="pre">{update.notes}</p>}
            {install.busy ? (
              <p class="busy">
                <span class="spinner" /> Downloading and installing… Zelto restarts when it is done.
              </p>
            ) : (
              <button type="button" class="button primary" onClick={() => void installNow()}>
                Install and restart
              </button>
            )}
          </div>
        )}
        <ErrorText text={install.error} />
      </section>
      <section class="card">
        <h2>Help</h2>
        <p>
          In an exam, the keys A to E choose an option, N goes to the next question and P to the previous one. Your
          answers are saved as you go: if the window closes, the exam goes on from where you were.
        </p>
        <ul class="list">
          {kHelpLinks.map((l) => (
            <li>
              <button type="button" class="link-button" onClick={() => void open.run(() => invoke("open_external", { url: l.url }))}>
                {l.text}
              </button>
              <span class="muted">{l.url}</span>
            </li>
          ))}
        </ul>
        <ErrorText text={open.error} />
      </section>
    </main>
  );
}
