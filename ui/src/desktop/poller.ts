// Asks the program for one thing again and again, since it pushes nothing: `app_status` for
// every screen, `live` and `sync_info` on their pages. While the program is still starting the
// next ask comes sooner. Timers and the clock are injected so tests run without waiting.
import { useEffect, useState } from "preact/hooks";
import { toFailure } from "./failure";

export interface Timers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const kBrowserTimers: Timers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface PollState<T> {
  value: T | null;
  /** The last answer was "The app is still starting.". */
  starting: boolean;
  /** The last failure's text, empty after an answer. */
  error: string;
  /** At least one call has ended. */
  loaded: boolean;
  /** When the last call ended (ms since the epoch, 0 before that): the instant its words are true for. */
  at: number;
}

export interface PollOptions {
  everyMs: number;
  startingMs?: number;
  /**
   * For a poll whose words do not depend on when it was answered (the app status): an answer
   * equal to the one shown changes nothing and wakes nobody, where each would draw every page
   * again for nothing.
   */
  keepEqual?: boolean;
  timers?: Timers;
  now?: () => number;
}

export class Poller<T> {
  state: PollState<T> = { value: null, starting: false, error: "", loaded: false, at: 0 };
  private readonly listeners = new Set<() => void>();
  private timer: unknown = null;
  private running = false;
  private generation = 0;
  private readonly timers: Timers;
  private readonly now: () => number;

  constructor(
    private readonly fetch: () => Promise<T>,
    private readonly options: PollOptions,
  ) {
    this.timers = options.timers ?? kBrowserTimers;
    this.now = options.now ?? Date.now;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    void this.refresh();
  }

  stop(): void {
    this.running = false;
    this.cancel();
  }

  /** Asks now; an answer that a later ask overtook is dropped. */
  async refresh(): Promise<void> {
    this.cancel();
    const generation = ++this.generation;
    let next = this.options.everyMs;
    try {
      const value = await this.fetch();
      if (generation !== this.generation) return;
      if (!this.showsAlready(value)) this.set({ value, starting: false, error: "", loaded: true });
    } catch (error) {
      if (generation !== this.generation) return;
      const failure = toFailure(error);
      if (failure.stillStarting) next = this.options.startingMs ?? this.options.everyMs;
      this.set({ starting: failure.stillStarting, error: failure.message, loaded: true });
    }
    this.schedule(next);
  }

  /** A command answered with the fresh value itself; an ask on its way is dropped. */
  put(value: T): void {
    this.generation++;
    this.set({ value, starting: false, error: "", loaded: true });
    this.schedule(this.options.everyMs);
  }

  private showsAlready(value: T): boolean {
    const { state } = this;
    if (!this.options.keepEqual || !state.loaded || state.starting || state.error !== "") return false;
    return JSON.stringify(value) === JSON.stringify(state.value);
  }

  private schedule(ms: number): void {
    this.cancel();
    if (this.running) this.timer = this.timers.setTimeout(() => void this.refresh(), ms);
  }

  private cancel(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  private set(patch: Partial<PollState<T>>): void {
    this.state = { ...this.state, ...patch, at: this.now() };
    this.listeners.forEach((l) => l());
  }
}

export function usePollState<T>(poller: Poller<T>): PollState<T> {
  const [state, setState] = useState(poller.state);
  useEffect(() => {
    setState(poller.state);
    return poller.subscribe(() => setState(poller.state));
  }, [poller]);
  return state;
}

/** A poller that runs while the calling page is shown. */
export function usePoll<T>(fetch: () => Promise<T>, everyMs: number): [PollState<T>, Poller<T>] {
  const [poller] = useState(() => new Poller(fetch, { everyMs }));
  useEffect(() => {
    poller.start();
    return () => poller.stop();
  }, [poller]);
  return [usePollState(poller), poller];
}
