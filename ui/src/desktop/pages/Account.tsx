// The online account and sending: who is signed in, what waits to be sent, sending now with
// its report, and signing out (which deletes unsent results, so it warns first).
import { useState } from "preact/hooks";
import { counted, formatDateTime } from "../../shared/format";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop, useStatus } from "../context";
import { usePoll } from "../poller";
import type { CheckInReport } from "../types";

export const kSyncEveryMs = 10_000;

function reportText(r: CheckInReport): string {
  const parts = [`${counted(r.resultsSent, "result")} sent`];
  if (r.theoryMarked > 0) parts.push(`${counted(r.theoryMarked, "theory answer")} marked`);
  if (r.packsWithUpdates > 0) parts.push(`${counted(r.packsWithUpdates, "pack")} ${r.packsWithUpdates === 1 ? "has" : "have"} updates`);
  return `${parts.join(", ")}.`;
}

export function AccountPage() {
  const [status, , poller] = useStatus();
  const { dialogs } = useDesktop();
  const [sync, syncPoller] = usePoll(() => invoke("sync_info"), kSyncEveryMs);
  const [report, setReport] = useState("");
  const send = useAction();
  const out = useAction();
  const me = status.me;
  const info = sync.value;

  async function signOut() {
    const waiting = info?.resultsWaiting ?? 0;
    const ok = await dialogs.confirm({
      title: "Sign out of this computer?",
      body:
        waiting > 0 ? (
          <p class="warn-text">
            {counted(waiting, "result")} {waiting === 1 ? "has" : "have"} not been sent to Zelto yet. Signing out deletes them from this computer. Send them
            first to keep them.
          </p>
        ) : (
          <p>Your results and settings on this computer are removed. Your packs stay.</p>
        ),
      confirm: waiting > 0 ? "Sign out and delete them" : "Sign out",
      danger: true,
    });
    if (ok) await out.run(async () => poller.put(await invoke("sign_out")));
  }

  return (
    <main class="page" data-testid="account">
      <h1>Account and sending</h1>
      <section class="card">
        <h2>Profile</h2>
        {me && (
          <dl class="facts">
            <dt>Name</dt>
            <dd>{`${me.firstName} ${me.lastName}`.trim()}</dd>
            <dt>Username</dt>
            <dd>{me.username}</dd>
            <dt>E-mail</dt>
            <dd>{me.email ?? "–"}</dd>
          </dl>
        )}
      </section>
      <section class="card">
        <h2>Sending to Zelto</h2>
        <ErrorText text={sync.error} />
        {info && (
          <dl class="facts" data-testid="sync">
            <dt>Last contact</dt>
            <dd>{info.lastOnlineAt ? formatDateTime(info.lastOnlineAt) : "Never"}</dd>
            <dt>Results</dt>
            <dd data-testid="results-waiting">{counted(info.resultsWaiting, "result")} waiting</dd>
            <dt>Practice records</dt>
            <dd>{counted(info.usageWaiting, "practice record")} waiting</dd>
          </dl>
        )}
        <div class="actions left">
          <button
            type="button"
            class="button primary"
            disabled={send.busy}
            onClick={() =>
              void send.run(async () => {
                setReport("");
                setReport(reportText(await invoke("check_in")));
                await syncPoller.refresh();
              })
            }
          >
            {send.busy ? "Sending…" : "Send now"}
          </button>
        </div>
        <ErrorText text={send.error} />
        {report && (
          <p class="notice" role="status">
            {report}
          </p>
        )}
        {info && info.activity.length > 0 && (
          <>
            <h3>Recent activity</h3>
            <ul class="list">
              {info.activity.map((a) => (
                <li>
                  <span>{a.text}</span>
                  <span class="muted">{formatDateTime(a.at)}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
      <section class="card">
        <h2>Sign out</h2>
        <button type="button" class="button danger" disabled={out.busy} onClick={() => void signOut()}>
          Sign out
        </button>
        <ErrorText text={out.error} />
      </section>
    </main>
  );
}
