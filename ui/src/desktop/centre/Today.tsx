// What a teacher needs on arriving at the centre's Home: whether the centre is running, who is
// signed in and writing, today's results, and the join address, each with a way to its page.
// Asked for less often than on the live board (the results as often as on their page): Home is
// left open for long stretches.
import type { PastResult } from "../../shared/types";
import { ErrorText } from "../../shared/ui";
import { invoke } from "../bridge";
import { useStatus } from "../context";
import { usePoll } from "../poller";
import { kCentrePaths, networkText } from "./parts";
import { kResultsEveryMs } from "./Results";

const kTodayEveryMs = 10_000;

/** Results finished on the local calendar day of `now`. */
function resultsOfDay(results: readonly PastResult[], now: Date): number {
  const day = now.toDateString();
  return results.filter((r) => new Date(r.at).toDateString() === day).length;
}

export function CentreToday() {
  const [status] = useStatus();
  const [live] = usePoll(() => invoke("live"), kTodayEveryMs);
  const [results] = usePoll(() => invoke("centre_results"), kResultsEveryMs);
  const centre = status.centre;
  const rows = live.value;
  const writing = rows?.filter((r) => r.exam !== null).length;
  const today = results.value ? resultsOfDay(results.value, new Date()) : undefined;
  const link = (path: string, text: string) => (
    <a class="button small" href={`#${path}`}>
      {text}
    </a>
  );

  return (
    <>
      <section class="card today" data-testid="centre-today">
        <div class="card-head">
          <h2>{centre ? centre.name : "The centre"}</h2>
          {live.value && !live.error && (
            <span class="badge status-open" data-testid="centre-running">
              Running
            </span>
          )}
        </div>
        <ErrorText text={live.error} />
        <div class="today-counts">
          <div>
            <strong data-testid="today-signed-in">{rows ? rows.length : "–"}</strong>
            <span class="muted">signed in</span>
          </div>
          <div>
            <strong data-testid="today-writing">{writing ?? "–"}</strong>
            <span class="muted">writing</span>
          </div>
          <div>
            <strong data-testid="today-results">{today ?? "–"}</strong>
            <span class="muted">{today === 1 ? "result today" : "results today"}</span>
          </div>
        </div>
        <ErrorText text={results.error} />
        <div class="actions left">
          {link(kCentrePaths.live, "Live board")}
          {link(kCentrePaths.seats, "Seats")}
          {link(kCentrePaths.results, "Results")}
        </div>
      </section>
      {centre && (
        <section class="card" data-testid="centre-join">
          <h2>Join address</h2>
          <p class="join-address" data-testid="home-join-address">
            {centre.address}
          </p>
          <p class="muted">
            Learners connect to {networkText(centre.wifi)} and open this address in their browser.
          </p>
          {!centre.firewallOk && (
            <p class="notice warn">The firewall may keep learners out. Join and network shows how to let them in.</p>
          )}
          <div class="actions left">{link(kCentrePaths.network, "Join and network")}</div>
        </section>
      )}
    </>
  );
}
