// Small pieces the centre's pages share: the busy line, a poll's state, the centre's paths.
import type { ComponentChildren } from "preact";
import { formatDate, formatTime, isToday } from "../../shared/format";
import { ErrorText } from "../../shared/ui";
import type { PollState } from "../poller";

export const kCentrePaths = {
  account: "/centre/sign-in",
  setup: "/centre/setup",
  switchTo: "/centre/switch",
  details: "/centre/details",
  network: "/centre/network",
  seats: "/centre/seats",
  live: "/centre/live",
  competitions: "/centre/competitions",
  board: "/centre/competitions/:id",
  results: "/centre/results",
} as const;

/**
 * Where learners connect, from the program's network label: the Wi-Fi by its name, or in general
 * words when the name is not known ("Wi-Fi"), the link is a cable ("Ethernet") or none is found.
 */
export function networkText(label: string): string {
  if (label === "Wi-Fi") return "the centre's Wi-Fi";
  if (label === "Ethernet" || label === "Unknown") return "the centre's network";
  return `the Wi-Fi “${label}”`;
}

export function Busy(props: { children: ComponentChildren }) {
  return (
    <span class="busy" role="status">
      <span class="spinner" aria-hidden="true" />
      {props.children}
    </span>
  );
}

/** The first load's wait, a failed refresh, or nothing once an answer is shown. */
export function PollNote<T>(props: { state: PollState<T>; waiting: string }) {
  const { state } = props;
  if (!state.loaded) return <Busy>{props.waiting}</Busy>;
  return <ErrorText text={state.error} />;
}

/** "3 s ago", "5 min ago", or the time when long ago (the day when not today). */
export function agoText(iso: string, now: number): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return iso;
  const s = Math.max(0, Math.round((now - t) / 1000));
  if (s < 60) return `${s} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  return isToday(iso, new Date(now)) ? formatTime(iso) : formatDate(iso, new Date(now));
}
