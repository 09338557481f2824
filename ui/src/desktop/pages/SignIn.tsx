// Signing this computer in to the student's online account, asking for a password reset, or
// starting the set-up over.
import { useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop, useStatus } from "../context";
import { navigate } from "../router";

export function SignInPage() {
  const [status, , poller] = useStatus();
  const { dialogs } = useDesktop();
  const [username, setUsername] = useState(status.me?.username ?? "");
  const [password, setPassword] = useState("");
  const [forgot, setForgot] = useState(false);
  const [email, setEmail] = useState("");
  const [sent, setSent] = useState("");
  const signIn = useAction();
  const reset = useAction();
  const over = useAction();

  return (
    <main class="page narrow-wide" data-testid="sign-in">
      <h1>Sign in to Zelto</h1>
      <p class="muted">Use your Zelto student account. Practice works offline once your packs are downloaded.</p>
      <section class="card">
        <form
          onInput={signIn.clear}
          onSubmit={(e) => {
            e.preventDefault();
            void signIn.run(async () => poller.put(await invoke("personal_sign_in", { username, password })));
          }}
        >
          <label class="field">
            <span>Username</span>
            <input name="username" autoComplete="username" value={username} onInput={(e) => setUsername(e.currentTarget.value)} />
          </label>
          <label class="field">
            <span>Password</span>
            <input
              name="password"
              type="password"
              autoComplete="current-password"
              value={password}
              onInput={(e) => setPassword(e.currentTarget.value)}
            />
          </label>
          <ErrorText text={signIn.error} />
          <button type="submit" class="button primary wide" disabled={signIn.busy || !username.trim() || !password}>
            {signIn.busy ? "Signing in…" : "Sign in"}
          </button>
        </form>
      </section>
      <section class="card">
        {!forgot ? (
          <button type="button" class="button" onClick={() => setForgot(true)}>
            Forgotten your password?
          </button>
        ) : (
          <form
            onInput={reset.clear}
            onSubmit={(e) => {
              e.preventDefault();
              setSent("");
              void reset.run(async () => {
                await invoke("forgot_password", { email });
                setSent(`If an account has the address ${email.trim()}, a reset link is on its way.`);
              });
            }}
          >
            <label class="field">
              <span>E-mail address</span>
              <input name="email" type="email" value={email} onInput={(e) => setEmail(e.currentTarget.value)} />
            </label>
            <ErrorText text={reset.error} />
            {sent && (
              <p class="notice" role="status">
                {sent}
              </p>
            )}
            <button type="submit" class="button" disabled={reset.busy || !email.trim()}>
              {reset.busy ? "Sending…" : "Send a reset link"}
            </button>
          </form>
        )}
      </section>
      <div class="actions left">
        <button type="button" class="button" onClick={() => navigate("/welcome")}>
          Back
        </button>
        {status.mode !== "none" && (
          <button
            type="button"
            class="button"
            disabled={over.busy}
            onClick={() =>
              void dialogs
                .confirm({
                  title: "Start the set-up over?",
                  body: <p>This computer forgets the set-up begun so far. Results still waiting are sent first.</p>,
                  confirm: "Start over",
                  danger: true,
                })
                .then((ok) => ok && over.run(async () => poller.put(await invoke("start_over"))))
            }
          >
            Start over
          </button>
        )}
      </div>
      <ErrorText text={over.error} />
    </main>
  );
}
