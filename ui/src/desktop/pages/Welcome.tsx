// First run: how this computer is used (one student, or a school's centre), and under
// "Advanced" the address of the online service (the built-in one unless changed) with a check
// that it answers.
import { useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useStatus } from "../context";
import { navigate } from "../router";

export const kWelcomePaths = { personal: "/sign-in", centre: "/centre/sign-in" } as const;

/** "The online service at https://… does not answer.", and whether the typed address is another. */
export function probeText(address: string, online: boolean, typedAnother: boolean): string {
  const answer = `The online service at ${address} ${online ? "answers" : "does not answer"}.`;
  return typedAnother ? `${answer} The address typed above is not saved.` : answer;
}

export function WelcomePage() {
  const [status, , poller] = useStatus();
  const [endpoint, setEndpoint] = useState(status.apiEndpoint);
  const [probe, setProbe] = useState("");
  const save = useAction();
  const check = useAction();

  return (
    <main class="page narrow-wide" data-testid="welcome">
      <h1>Welcome to Zelto</h1>
      <p class="muted">Offline JAMB and WAEC practice. How will this computer be used?</p>
      <div class="choice-cards">
        <button type="button" class="card choice-card" onClick={() => navigate(kWelcomePaths.personal)}>
          <strong>Personal practice</strong>
          <span class="muted">One student practises on this computer with their Zelto account.</span>
        </button>
        <button type="button" class="card choice-card" onClick={() => navigate(kWelcomePaths.centre)}>
          <strong>School centre</strong>
          <span class="muted">This computer runs a test centre; learners write from their own devices.</span>
        </button>
      </div>
      <details class="card advanced" data-testid="advanced">
        <summary>Advanced</summary>
        <h2>Online service</h2>
        <p class="muted">The built-in address is filled in. Change it only when Zelto gives you another one.</p>
        <form
          onInput={save.clear}
          onSubmit={(e) => {
            e.preventDefault();
            void save.run(async () => {
              await invoke("set_api_endpoint", { endpoint });
              await poller.refresh();
            });
          }}
        >
          <label class="field">
            <span>Server address</span>
            <input
              name="endpoint"
              value={endpoint}
              onInput={(e) => {
                // A refusal was about the text that was there; it goes once the text changes.
                save.clear();
                setEndpoint(e.currentTarget.value);
              }}
            />
          </label>
          <ErrorText text={save.error} />
          <div class="actions left">
            <button type="submit" class="button" disabled={save.busy || endpoint.trim() === status.apiEndpoint}>
              {save.busy ? "Saving…" : "Save address"}
            </button>
            <button
              type="button"
              class="button"
              disabled={check.busy}
              onClick={() =>
                void check.run(async () => {
                  setProbe("");
                  // The probe asks the saved address, which a refused one did not replace.
                  const saved = status.apiEndpoint;
                  const answer = await invoke("probe_online");
                  setProbe(probeText(saved, answer.online, endpoint.trim() !== saved));
                  await poller.refresh();
                })
              }
            >
              {check.busy ? "Checking…" : "Check connection"}
            </button>
          </div>
          {probe && (
            <p class="notice" role="status">
              {probe}
            </p>
          )}
          <ErrorText text={check.error} />
        </form>
      </details>
    </main>
  );
}
