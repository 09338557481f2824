// Runs jobs strictly one after another in the order queued; a failed job does
// not stop the ones behind it.
export class SerialQueue {
  private tail: Promise<void> = Promise.resolve();

  push(job: () => Promise<void>): Promise<void> {
    const run = this.tail.then(job);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Resolves once every job queued so far has finished. */
  drained(): Promise<void> {
    return this.tail;
  }
}
