// Requests someone is waiting on: the page shows that it is still working once the oldest has
// taken longer than a moment. Background requests (polls, saves of answers) are not counted.

export const kStillWorkingAfterMs = 3000;

class Waits {
  private readonly started = new Map<number, number>();
  private nextId = 0;
  private readonly listeners = new Set<() => void>();

  /** Counts a wait from now until the returned function is called. */
  begin(): () => void {
    const id = this.nextId++;
    this.started.set(id, Date.now());
    this.changed();
    return () => {
      if (this.started.delete(id)) this.changed();
    };
  }

  /** The start of the oldest wait, or null when nothing is waited on. */
  oldest(): number | null {
    let first: number | null = null;
    for (const at of this.started.values()) if (first === null || at < first) first = at;
    return first;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.listeners.forEach((l) => l());
  }
}

export const kWaits = new Waits();

/** Runs `job` as a wait the page shows. */
export async function waitedOn<T>(job: () => Promise<T>): Promise<T> {
  const end = kWaits.begin();
  try {
    return await job();
  } finally {
    end();
  }
}
