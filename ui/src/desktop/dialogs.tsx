// The page's own dialogs (the program offers no native ones to the page): a confirmation
// before anything that cannot be undone, and the password dialog that renews the online
// sign-in. One dialog shows at a time; the others wait their turn.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { Dialog, ErrorText } from "../shared/ui";
import { invoke } from "./bridge";
import { failureText } from "./failure";

export interface ConfirmRequest {
  title: string;
  body: ComponentChildren;
  confirm: string;
  cancel?: string;
  /** What cannot be undone: the cancel button, the safe choice, has the focus. */
  danger?: boolean;
}

type Open =
  | { kind: "confirm"; request: ConfirmRequest; answer: (ok: boolean) => void }
  | { kind: "reauth"; answer: (ok: boolean) => void };

export class Dialogs {
  private queue: Open[] = [];
  private readonly listeners = new Set<() => void>();

  current(): Open | null {
    return this.queue[0] ?? null;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  confirm(request: ConfirmRequest): Promise<boolean> {
    return new Promise((answer) => this.push({ kind: "confirm", request, answer }));
  }

  /** Asks for the password and sends `reauth`; true once it succeeded. */
  reauth(): Promise<boolean> {
    return new Promise((answer) => this.push({ kind: "reauth", answer }));
  }

  close(open: Open, ok: boolean): void {
    this.queue = this.queue.filter((o) => o !== open);
    open.answer(ok);
    this.changed();
  }

  private push(open: Open): void {
    this.queue = [...this.queue, open];
    this.changed();
  }

  private changed(): void {
    this.listeners.forEach((l) => l());
  }
}

export function DialogLayer(props: { dialogs: Dialogs; onReauthenticated: () => void }) {
  const { dialogs } = props;
  const [open, setOpen] = useState(dialogs.current());
  useEffect(() => {
    setOpen(dialogs.current());
    return dialogs.subscribe(() => setOpen(dialogs.current()));
  }, [dialogs]);
  if (!open) return null;
  if (open.kind === "confirm") {
    return <ConfirmDialog request={open.request} onAnswer={(ok) => dialogs.close(open, ok)} />;
  }
  return (
    <ReauthDialog
      onDone={(ok) => {
        if (ok) props.onReauthenticated();
        dialogs.close(open, ok);
      }}
    />
  );
}

export function ConfirmDialog(props: { request: ConfirmRequest; onAnswer: (ok: boolean) => void }) {
  const { request } = props;
  useEscape(() => props.onAnswer(false));
  // The focus moves into the dialog (an autofocus attribute does nothing on a button drawn
  // later), so Enter answers it instead of pressing again what opened it; after a danger, Enter
  // keeps what is.
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => (request.danger ? cancelRef : confirmRef).current?.focus(), []);
  return (
    <Dialog
      title={request.title}
      actions={
        <>
          <button type="button" class="button" ref={cancelRef} onClick={() => props.onAnswer(false)}>
            {request.cancel ?? "Cancel"}
          </button>
          <button
            type="button"
            class={request.danger ? "button danger" : "button primary"}
            ref={confirmRef}
            onClick={() => props.onAnswer(true)}
          >
            {request.confirm}
          </button>
        </>
      }
    >
      {request.body}
    </Dialog>
  );
}

function ReauthDialog(props: { onDone: (ok: boolean) => void }) {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  useEscape(() => !busy && props.onDone(false));

  async function send(e: Event) {
    e.preventDefault();
    setBusy(true);
    setError("");
    try {
      await invoke("reauth", { password });
      props.onDone(true);
    } catch (err) {
      setError(failureText(err));
      setBusy(false);
    }
  }

  return (
    <Dialog
      title="Sign in again"
      actions={
        <>
          <button type="button" class="button" disabled={busy} onClick={() => props.onDone(false)}>
            Cancel
          </button>
          <button type="submit" form="reauth-form" class="button primary" disabled={busy || password === ""}>
            {busy ? "Signing in…" : "Sign in"}
          </button>
        </>
      }
    >
      <form id="reauth-form" onInput={() => setError("")} onSubmit={send}>
        <p>Your online sign-in has ended. Type your Zelto password to go on.</p>
        <label class="field">
          <span>Password</span>
          <input
            type="password"
            name="password"
            autoComplete="current-password"
            autoFocus
            value={password}
            onInput={(e) => setPassword(e.currentTarget.value)}
          />
        </label>
        <ErrorText text={error} />
      </form>
    </Dialog>
  );
}

export function useEscape(run: () => void) {
  // Taken as the dialog is drawn, not after the next paint: an Escape at once closes it too.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
}
