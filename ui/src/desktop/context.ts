// What every page of the window reaches through context: the app status (polled; the state
// every screen is drawn from) and the page's dialogs.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Dialogs } from "./dialogs";
import type { DesktopExam } from "./exam";
import { usePollState, type Poller, type PollState } from "./poller";
import type { AppStatus } from "./types";

export interface Desktop {
  status: Poller<AppStatus>;
  dialogs: Dialogs;
  exam: DesktopExam;
}

export const DesktopContext = createContext<Desktop | null>(null);

export function useDesktop(): Desktop {
  const desktop = useContext(DesktopContext);
  if (!desktop) throw new Error("the desktop context is missing");
  return desktop;
}

/** The latest app status; pages are drawn only once one has arrived. */
export function useStatus(): [AppStatus, PollState<AppStatus>, Poller<AppStatus>] {
  const { status } = useDesktop();
  const state = usePollState(status);
  return [state.value!, state, status];
}
