// The seat slips of the last assignment or new PIN: shown until they are saved as a text file
// or printed, since the PINs and website passwords are in no other place.
import { useEffect, useState } from "preact/hooks";
import { ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { useStatus } from "../context";
import type { SeatSlip } from "../types";
import { joinText, kPendingSlips, kWebsitePasswordHint, slipsFileName, slipsText } from "./slips";

export function usePendingSlips(): readonly SeatSlip[] {
  const [slips, setSlips] = useState(kPendingSlips.get());
  useEffect(() => {
    setSlips(kPendingSlips.get());
    return kPendingSlips.subscribe(() => setSlips(kPendingSlips.get()));
  }, []);
  return slips;
}

// Usernames have up to 30 characters; longer values get a smaller type to fit a slip's width.
const kLongValue = 24;
const valueClass = (text: string) => `mono slip-value${text.length > kLongValue ? " long" : ""}`;

/** A username broken only after its dots, never inside a word. */
function BreakAtDots(props: { text: string }) {
  const parts = props.text.split(".");
  return (
    <>
      {parts.map((part, i) => (i < parts.length - 1 ? [part, ".", <wbr />] : part))}
    </>
  );
}

export function SlipsDialog(props: { slips: readonly SeatSlip[] }) {
  const [status] = useStatus();
  // "asking" once the print dialog closed with Print: the window cannot tell whether a page came
  // out, so the operator says; only a save or a print the operator saw lets the slips go.
  const [kept, setKept] = useState<"" | "cancelled" | "asking" | "saved" | "printed">("");
  const save = useAction();
  const print = useAction();
  const [made] = useState(() => new Date());
  const safe = kept === "saved" || kept === "printed";

  useEffect(() => {
    document.body.classList.add("printing-slips");
    return () => document.body.classList.remove("printing-slips");
  }, []);

  return (
    <div class="backdrop slips-backdrop">
      <div class="dialog slips-dialog" role="dialog" aria-modal="true" aria-labelledby="slips-title" data-testid="slips">
        <h2 id="slips-title">Seat slips ({props.slips.length})</h2>
        <p class="muted no-print">
          Give each learner their slip. The PINs and website passwords are shown only now: save or print them before
          closing.
        </p>
        {/* Scrolls on its own: keys must reach it too. */}
        <div class="slip-list" tabIndex={0} role="region" aria-label="Seat slips">
          {props.slips.map((slip) => (
            <article class="slip" data-testid="slip">
              <header>
                <strong>Seat {slip.seat.number}</strong> {slip.seat.owner?.fullName ?? ""}
                {slip.seat.owner?.className ? <span class="muted"> · {slip.seat.owner.className}</span> : null}
              </header>
              {/* What the centre's address asks for first; the website's password apart, below a rule. */}
              <dl>
                {slip.seat.owner && (
                  <>
                    <dt>Username</dt>
                    <dd class={valueClass(slip.seat.owner.username)}>
                      <BreakAtDots text={slip.seat.owner.username} />
                    </dd>
                  </>
                )}
                <dt>PIN</dt>
                <dd class="mono slip-value slip-pin">{slip.pin}</dd>
              </dl>
              {status.centre && <p class="slip-join" data-testid="slip-join">{joinText(status.centre.address)}</p>}
              {slip.websitePassword && (
                <div class="slip-website" data-testid="slip-website">
                  <dl>
                    <dt>Website password</dt>
                    <dd class={valueClass(slip.websitePassword)}>{slip.websitePassword}</dd>
                  </dl>
                  <p class="slip-hint">{kWebsitePasswordHint}</p>
                </div>
              )}
              {slip.note && <p class="slip-note">{slip.note}</p>}
            </article>
          ))}
        </div>
        <ErrorText text={save.error || print.error} />
        {safe && (
          <p class="notice no-print" role="status">
            {kept === "saved" ? "The slips are saved." : "The slips are printed."}
          </p>
        )}
        {kept === "cancelled" && (
          <p class="notice no-print" role="status">
            The print was cancelled. The slips are still here: print them again or save them.
          </p>
        )}
        {kept === "asking" && (
          <div class="notice no-print slips-ask" role="group" aria-labelledby="slips-ask">
            <strong id="slips-ask">Did the slips print?</strong>
            <div class="actions left">
              <button type="button" class="button" onClick={() => setKept("printed")}>
                Yes, every slip printed
              </button>
              <button type="button" class="button" onClick={() => setKept("")}>
                No
              </button>
            </div>
          </div>
        )}
        <div class="dialog-actions no-print">
          <button
            type="button"
            class="button"
            disabled={save.busy}
            onClick={() =>
              void save.run(async () => {
                const text = slipsText(props.slips, status.centre, made);
                if (await invoke("save_text_file", { suggestedName: slipsFileName(made), contents: text })) setKept("saved");
              })
            }
          >
            {save.busy ? "Saving…" : "Save as a text file"}
          </button>
          <button
            type="button"
            class="button"
            disabled={print.busy}
            onClick={() =>
              void print.run(async () => {
                const printed = await invoke("print_window");
                if (!safe) setKept(printed ? "asking" : "cancelled");
              })
            }
          >
            Print
          </button>
          <button type="button" class="button primary" disabled={!safe} title={safe ? undefined : "Save or print the slips first"} onClick={() => kPendingSlips.clear()}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
