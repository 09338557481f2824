// A page's command in flight: whether it is busy, and the failure to show beside its control.
import { useRef, useState } from "preact/hooks";
import { failureText } from "./failure";

export interface Action {
  busy: boolean;
  error: string;
  /** Runs `job` unless one is running; its failure becomes `error`. True when it succeeded. */
  run(job: () => Promise<unknown>): Promise<boolean>;
  clear(): void;
}

export function useAction(): Action {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const running = useRef(false);
  return {
    busy,
    error,
    clear: () => setError(""),
    async run(job) {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      setError("");
      try {
        await job();
        return true;
      } catch (err) {
        setError(failureText(err));
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
  };
}
