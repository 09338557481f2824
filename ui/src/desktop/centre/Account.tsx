// A centre's owner account on this computer: signing in to an existing centre account, or
// creating one (the online service's RegisterInput: userName, password, firstName, lastName,
// email and phone, the last two optional).
import { useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useStatus } from "../context";
import { navigate } from "../router";
import type { AppStatus } from "../types";
import { kCentrePaths } from "./parts";

export function CentreAccountPage() {
  const [mode, setMode] = useState<"sign-in" | "create">("sign-in");
  const [, , poller] = useStatus();
  const entered = (status: AppStatus) => {
    poller.put(status);
    navigate(status.setupDone ? "/home" : kCentrePaths.setup, true);
  };
  return (
    <main class="page narrow-wide" data-testid="centre-account">
      <h1>Run a school centre</h1>
      <p class="muted">
        The centre's owner signs in with their Zelto account. Learners then write from their own phones and computers on
        this computer's network.
      </p>
      <div class="tabs" role="tablist">
        <button type="button" role="tab" aria-selected={mode === "sign-in"} class={mode === "sign-in" ? "tab current" : "tab"} onClick={() => setMode("sign-in")}>
          I have a centre account
        </button>
        <button type="button" role="tab" aria-selected={mode === "create"} class={mode === "create" ? "tab current" : "tab"} onClick={() => setMode("create")}>
          Create a centre account
        </button>
      </div>
      {mode === "sign-in" ? <SignInForm onDone={entered} /> : <CreateForm onDone={entered} />}
      <p>
        <a href="#/welcome">Back</a>
      </p>
    </main>
  );
}

function SignInForm(props: { onDone: (status: AppStatus) => void }) {
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const action = useAction();
  return (
    <form
      class="card"
      data-testid="centre-sign-in"
      onInput={action.clear}
      onSubmit={(e) => {
        e.preventDefault();
        void action.run(async () => props.onDone(await invoke("centre_sign_in", { username: username.trim(), password })));
      }}
    >
      <label class="field">
        <span>Username</span>
        <input name="username" autoComplete="username" value={username} onInput={(e) => setUsername(e.currentTarget.value)} />
      </label>
      <label class="field">
        <span>Password</span>
        <input type="password" name="password" autoComplete="current-password" value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
      </label>
      <ErrorText text={action.error} />
      <div class="actions left">
        <button type="submit" class="button primary" disabled={action.busy || username.trim() === "" || password === ""}>
          {action.busy ? "Signing in…" : "Sign in"}
        </button>
      </div>
    </form>
  );
}

interface Registration {
  firstName: string;
  lastName: string;
  userName: string;
  email: string;
  phone: string;
  password: string;
  again: string;
}

const kEmpty: Registration = { firstName: "", lastName: "", userName: "", email: "", phone: "", password: "", again: "" };

/** The RegisterInput the online service declares; optional members are left out when blank. */
export function registerInput(r: Registration): Record<string, unknown> {
  const input: Record<string, unknown> = {
    userName: r.userName.trim(),
    password: r.password,
    firstName: r.firstName.trim(),
    lastName: r.lastName.trim(),
  };
  if (r.email.trim()) input.email = r.email.trim();
  if (r.phone.trim()) input.phone = r.phone.trim();
  return input;
}

function CreateForm(props: { onDone: (status: AppStatus) => void }) {
  const [form, setForm] = useState(kEmpty);
  const action = useAction();
  const field = (key: keyof Registration) => ({
    name: key,
    value: form[key],
    onInput: (e: { currentTarget: HTMLInputElement }) => setForm({ ...form, [key]: e.currentTarget.value }),
  });
  const mismatch = form.again !== "" && form.again !== form.password;
  const incomplete = [form.firstName, form.lastName, form.userName].some((v) => v.trim() === "") || form.password === "";
  return (
    <form
      class="card"
      data-testid="centre-create"
      onInput={action.clear}
      onSubmit={(e) => {
        e.preventDefault();
        void action.run(async () => props.onDone(await invoke("centre_create_account", { input: registerInput(form) })));
      }}
    >
      <div class="field-row">
        <label class="field">
          <span>First name</span>
          <input autoComplete="given-name" {...field("firstName")} />
        </label>
        <label class="field">
          <span>Last name</span>
          <input autoComplete="family-name" {...field("lastName")} />
        </label>
      </div>
      <label class="field">
        <span>Username</span>
        <input autoComplete="username" {...field("userName")} />
      </label>
      <div class="field-row">
        <label class="field">
          <span>E-mail (optional)</span>
          <input type="email" autoComplete="email" {...field("email")} />
        </label>
        <label class="field">
          <span>Phone (optional)</span>
          <input type="tel" autoComplete="tel" {...field("phone")} />
        </label>
      </div>
      <div class="field-row">
        <label class="field">
          <span>Password</span>
          <input type="password" autoComplete="new-password" {...field("password")} />
        </label>
        <label class="field">
          <span>Password again</span>
          <input type="password" autoComplete="new-password" {...field("again")} />
        </label>
      </div>
      {mismatch && <p class="error">The two passwords differ.</p>}
      <ErrorText text={action.error} />
      <div class="actions left">
        <button type="submit" class="button primary" disabled={action.busy || incomplete || form.again !== form.password}>
          {action.busy ? "Creating the account…" : "Create the account"}
        </button>
      </div>
    </form>
  );
}
