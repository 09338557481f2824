// The centre's details: setting the centre up (which registers it with the online service and
// starts its network presence), changing them later, stopping the centre, and turning a
// personal computer into a centre.
import { useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useDesktop, useStatus } from "../context";
import { navigate } from "../router";
import { kCentrePaths } from "./parts";

const kStates = [
  "Abia", "Adamawa", "Akwa Ibom", "Anambra", "Bauchi", "Bayelsa", "Benue", "Borno", "Cross River", "Delta", "Ebonyi",
  "Edo", "Ekiti", "Enugu", "FCT Abuja", "Gombe", "Imo", "Jigawa", "Kaduna", "Kano", "Katsina", "Kebbi", "Kogi", "Kwara",
  "Lagos", "Nasarawa", "Niger", "Ogun", "Ondo", "Osun", "Oyo", "Plateau", "Rivers", "Sokoto", "Taraba", "Yobe", "Zamfara",
];

interface Details {
  name: string;
  state: string;
  phone: string;
}

function CentreForm(props: { initial: Details; submit: string; busyText: string; onSubmit: (d: Details) => Promise<unknown> }) {
  const [form, setForm] = useState(props.initial);
  const action = useAction();
  const trimmed = { name: form.name.trim(), state: form.state.trim(), phone: form.phone.trim() };
  // An empty field says so by itself: it is why the submit button is greyed out.
  const missing = (key: keyof Details) => trimmed[key] === "";
  const field = (key: keyof Details) => ({
    name: key,
    value: form[key],
    "aria-invalid": missing(key),
    "aria-describedby": missing(key) ? `centre-${key}-needed` : undefined,
    onInput: (e: { currentTarget: HTMLInputElement }) => setForm({ ...form, [key]: e.currentTarget.value }),
  });
  const needed = (key: keyof Details) =>
    missing(key) && (
      <small class="field-needed" id={`centre-${key}-needed`}>
        Needed
      </small>
    );
  return (
    <form
      class="card"
      data-testid="centre-form"
      onInput={action.clear}
      onSubmit={(e) => {
        e.preventDefault();
        void action.run(() => props.onSubmit(trimmed));
      }}
    >
      <label class="field">
        <span>Centre name</span>
        <input autoComplete="organization" {...field("name")} />
        {needed("name")}
      </label>
      <div class="field-row">
        <label class="field">
          <span>State</span>
          <input list="centre-states" {...field("state")} />
          <datalist id="centre-states">
            {kStates.map((s) => (
              <option value={s} />
            ))}
          </datalist>
          {needed("state")}
        </label>
        <label class="field">
          <span>Phone</span>
          <input type="tel" autoComplete="tel" {...field("phone")} />
          {needed("phone")}
        </label>
      </div>
      <ErrorText text={action.error} />
      <div class="actions left">
        <button type="submit" class="button primary" disabled={action.busy || Object.values(trimmed).some((v) => v === "")}>
          {action.busy ? props.busyText : props.submit}
        </button>
      </div>
    </form>
  );
}

export function CentreSetupPage() {
  const [status, , poller] = useStatus();
  const { dialogs } = useDesktop();
  const leave = useAction();
  const centre = status.centre;
  return (
    <main class="page" data-testid="centre-setup">
      <h1>Set up the centre</h1>
      <p class="muted">
        Signed in as {status.me?.username ?? "the centre's owner"}. Give the centre's details; Zelto registers the centre
        and opens this computer to learners on its network.
      </p>
      <CentreForm
        initial={{ name: centre?.name ?? "", state: centre?.state ?? "", phone: centre?.phone ?? "" }}
        submit="Set up the centre"
        busyText="Setting up the centre…"
        onSubmit={async (d) => {
          poller.put(await invoke("centre_setup", d));
          navigate(kCentrePaths.network, true);
        }}
      />
      <section class="card">
        <h2>Not this account?</h2>
        <p class="muted">Starting over signs this computer out so that another account can set it up.</p>
        <ErrorText text={leave.error} />
        <button
          type="button"
          class="button"
          disabled={leave.busy}
          onClick={async () => {
            const ok = await dialogs.confirm({
              title: "Start over?",
              body: "This computer signs out of the centre account. Results not yet sent are sent first.",
              confirm: "Start over",
              danger: true,
            });
            if (ok) void leave.run(async () => poller.put(await invoke("start_over")));
          }}
        >
          {leave.busy ? "Starting over…" : "Start over"}
        </button>
      </section>
    </main>
  );
}

export function CentreDetailsPage() {
  const [status, , poller] = useStatus();
  const { dialogs } = useDesktop();
  const stop = useAction();
  const [saved, setSaved] = useState(false);
  const centre = status.centre;
  if (!centre) return <main class="page"><p class="muted">No centre is stored on this computer.</p></main>;
  return (
    <main class="page" data-testid="centre-details">
      <h1>{centre.name}</h1>
      <dl class="facts card">
        <dt>Owner</dt>
        <dd>{centre.ownerUsername}</dd>
        <dt>Centre computer</dt>
        <dd>{centre.computer}</dd>
        <dt>Learners open</dt>
        <dd>{centre.address}</dd>
      </dl>
      <h2>Details</h2>
      <CentreForm
        initial={{ name: centre.name, state: centre.state, phone: centre.phone }}
        submit="Save details"
        busyText="Saving…"
        onSubmit={async (d) => {
          setSaved(false);
          poller.put(await invoke("centre_update", d));
          setSaved(true);
        }}
      />
      {saved && <p class="notice" role="status">The centre's details are saved.</p>}
      <section class="card danger-zone">
        <h2>Stop the centre</h2>
        <p class="muted">
          Results not yet sent go to Zelto first. Then this computer stops being the centre: learners can no longer sign
          in, and its seats, results and competitions are removed from this computer.
        </p>
        <ErrorText text={stop.error} />
        <button
          type="button"
          class="button danger"
          disabled={stop.busy}
          onClick={async () => {
            const ok = await dialogs.confirm({
              title: `Stop ${centre.name}?`,
              body: "Learners will be signed out and this computer will be reset. This cannot be undone here.",
              confirm: "Stop the centre",
              danger: true,
            });
            if (ok) void stop.run(async () => poller.put(await invoke("centre_stop")));
          }}
        >
          {stop.busy ? "Stopping the centre…" : "Stop the centre"}
        </button>
      </section>
    </main>
  );
}

export function SwitchToCentrePage() {
  const [, , poller] = useStatus();
  const { dialogs } = useDesktop();
  const action = useAction();
  return (
    <main class="page" data-testid="centre-switch">
      <h1>Run a centre on this computer</h1>
      <p class="muted">
        A centre account's owner can turn this computer into the school's test centre. Personal practice on this
        computer ends; learners then write from their own devices.
      </p>
      <ErrorText text={action.error} />
      <button
        type="button"
        class="button primary"
        disabled={action.busy}
        onClick={async () => {
          const ok = await dialogs.confirm({
            title: "Switch to centre mode?",
            body: "This computer stops personal practice and becomes the centre of your account.",
            confirm: "Switch to centre",
          });
          if (!ok) return;
          void action.run(async () => {
            const status = await invoke("switch_to_centre");
            poller.put(status);
            navigate(status.setupDone ? kCentrePaths.network : kCentrePaths.setup, true);
          });
        }}
      >
        {action.busy ? "Switching…" : "Switch to centre"}
      </button>
    </main>
  );
}
