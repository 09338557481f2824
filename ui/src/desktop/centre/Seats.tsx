// The centre's seats: who holds each, their practice, PIN and spelling requests; giving seats
// in bulk; a new PIN (with a website password if wanted); and the slips that carry them.
import { useState } from "preact/hooks";
import { formatDate } from "../../shared/format";
import type { SeatView } from "../../shared/types";
import { Dialog, ErrorText } from "../../shared/ui";
import { useAction } from "../action";
import { invoke } from "../bridge";
import { usePoll } from "../poller";
import type { SeatSlip } from "../types";
import { AssignCard } from "./Assign";
import { freeSeats } from "./bulk";
import { Busy, PollNote } from "./parts";
import { kPendingSlips } from "./slips";
import { SlipsDialog, usePendingSlips } from "./SlipsDialog";
import { VirtualRows } from "./VirtualRows";

export const kSeatsEveryMs = 15_000;

type Open = { kind: "pin"; seat: SeatView } | { kind: "spelling"; seat: SeatView } | null;

export function SeatsPage() {
  const [state, poller] = usePoll(() => invoke("seats"), kSeatsEveryMs);
  const slips = usePendingSlips();
  const [open, setOpen] = useState<Open>(null);
  const [filter, setFilter] = useState("");
  const fetch = useAction();
  const seats = state.value ?? [];
  const held = seats.filter((s) => s.owner).length;
  const shown = filterSeats(seats, filter);

  return (
    <main class="page wide" data-testid="seats">
      <h1>Seats</h1>
      <PollNote state={state} waiting="Reading the seats…" />
      {state.value && (
        <p class="summary" data-testid="seat-summary">
          <strong>{seats.length}</strong> seats · <strong>{held}</strong> given · <strong>{freeSeats(seats).length}</strong> free
        </p>
      )}
      {state.value && seats.length === 0 && (
        <section class="card">
          <p>No seats on this computer yet. The centre's seats come from Zelto when this computer checks in.</p>
          <ErrorText text={fetch.error} />
          <button
            type="button"
            class="button primary"
            disabled={fetch.busy}
            onClick={() =>
              void fetch.run(async () => {
                await invoke("check_in");
                await poller.refresh();
              })
            }
          >
            {fetch.busy ? "Fetching the seats…" : "Fetch the seats from Zelto"}
          </button>
        </section>
      )}
      {seats.length > 0 && (
        <AssignCard
          seats={seats}
          onAssigned={(made) => {
            kPendingSlips.add(made);
            void poller.refresh();
          }}
        />
      )}
      {seats.length > 0 && (
        <section class="card">
          <div class="card-head">
            <h2>All seats</h2>
            <input type="search" aria-label="Find a seat" placeholder="Find a learner or a seat" value={filter} onInput={(e) => setFilter(e.currentTarget.value)} />
          </div>
          <SeatTable seats={shown} onPin={(seat) => setOpen({ kind: "pin", seat })} onSpelling={(seat) => setOpen({ kind: "spelling", seat })} />
        </section>
      )}
      {open?.kind === "pin" && (
        <PinDialog
          seat={open.seat}
          onClose={(made) => {
            setOpen(null);
            if (made) {
              kPendingSlips.add([made]);
              void poller.refresh();
            }
          }}
        />
      )}
      {open?.kind === "spelling" && (
        <SpellingDialog
          seat={open.seat}
          onClose={(changed) => {
            setOpen(null);
            if (changed) void poller.refresh();
          }}
        />
      )}
      {slips.length > 0 && <SlipsDialog slips={slips} />}
    </main>
  );
}

export function filterSeats(seats: readonly SeatView[], filter: string): readonly SeatView[] {
  const want = filter.trim().toLowerCase();
  if (!want) return seats;
  return seats.filter(
    (s) =>
      String(s.number) === want ||
      s.owner?.fullName.toLowerCase().includes(want) ||
      s.owner?.username.toLowerCase().includes(want) ||
      s.owner?.className?.toLowerCase().includes(want),
  );
}

function pinText(seat: SeatView): string {
  if (!seat.owner) return "";
  if (seat.pinLockedUntil && Date.parse(seat.pinLockedUntil) > Date.now()) return "Locked (wrong PINs)";
  return seat.pinSet ? "Set" : "None yet";
}

export const kSeatRowPx = 60;

export function SeatTable(props: { seats: readonly SeatView[]; onPin: (s: SeatView) => void; onSpelling: (s: SeatView) => void }) {
  return (
    <table class="table fixed-rows seat-table" data-testid="seat-table">
      <colgroup>
        <col style={{ width: "56px" }} />
        <col />
        <col style={{ width: "84px" }} />
        {/* Wide enough for a date of another year, "Dec 24, 2026". */}
        <col style={{ width: "8em" }} />
        <col style={{ width: "88px" }} />
        <col style={{ width: "204px" }} />
      </colgroup>
      <thead>
        <tr>
          <th>Seat</th>
          <th>Learner</th>
          <th>Class</th>
          <th>Practice</th>
          <th>PIN</th>
          <th />
        </tr>
      </thead>
      <VirtualRows
        rows={props.seats}
        rowHeight={kSeatRowPx}
        columns={6}
        render={(seat) => <SeatRow key={seat.id} seat={seat} onPin={props.onPin} onSpelling={props.onSpelling} />}
      />
    </table>
  );
}

function SeatRow(props: { seat: SeatView; onPin: (s: SeatView) => void; onSpelling: (s: SeatView) => void }) {
  const { seat } = props;
  const owner = seat.owner;
  const spelling = seat.spellingRequest ? `Name asked: ${seat.spellingRequest.newName} (${seat.spellingRequest.status})` : "";
  return (
    <tr data-testid="seat-row" class={owner ? undefined : "empty-seat"}>
      <td>{seat.number}</td>
      <td title={owner ? [owner.fullName, owner.username, spelling].filter(Boolean).join("\n") : undefined}>
        {owner ? (
          <>
            <span class="line">{owner.fullName}</span>
            <span class="line muted">
              {owner.username}
              {spelling && <span class="spelling"> · {spelling}</span>}
            </span>
          </>
        ) : (
          <span class="muted">{seat.leftAt ? "Learner left" : "Free"}</span>
        )}
      </td>
      <td>{owner?.className ?? ""}</td>
      <td>
        {owner && (
          <>
            <span class="line">{seat.practices === 1 ? "1 exam" : `${seat.practices} exams`}</span>
            <span class="line muted">{formatDate(seat.lastPracticeAt)}</span>
          </>
        )}
      </td>
      <td>{pinText(seat)}</td>
      <td class="row-actions">
        {owner && (
          <>
            <button type="button" class="button small" onClick={() => props.onPin(seat)}>
              New PIN
            </button>
            <button type="button" class="button small" onClick={() => props.onSpelling(seat)}>
              Spelling
            </button>
          </>
        )}
      </td>
    </tr>
  );
}

function PinDialog(props: { seat: SeatView; onClose: (slip: SeatSlip | null) => void }) {
  const [website, setWebsite] = useState(false);
  const action = useAction();
  const owner = props.seat.owner!;
  return (
    <Dialog
      title={`New PIN for ${owner.fullName}`}
      actions={
        <>
          <button type="button" class="button" disabled={action.busy} onClick={() => props.onClose(null)}>
            Cancel
          </button>
          <button
            type="button"
            class="button primary"
            disabled={action.busy}
            onClick={() => void action.run(async () => props.onClose(await invoke("reset_pin", { seatId: props.seat.id, website })))}
          >
            {action.busy ? "Making the PIN…" : "Make a new PIN"}
          </button>
        </>
      }
    >
      <p>Seat {props.seat.number}. The old PIN stops working and the learner is signed out of any device.</p>
      <label class="check">
        <input type="checkbox" name="website" checked={website} onChange={(e) => setWebsite(e.currentTarget.checked)} />
        Also a new password for the student website
      </label>
      {action.busy && <Busy>Waiting…</Busy>}
      <ErrorText text={action.error} />
    </Dialog>
  );
}

function SpellingDialog(props: { seat: SeatView; onClose: (changed: boolean) => void }) {
  const owner = props.seat.owner!;
  const [name, setName] = useState(owner.fullName);
  const [reason, setReason] = useState("");
  const action = useAction();
  return (
    <Dialog
      title="Correct the spelling of a name"
      actions={
        <>
          <button type="button" class="button" disabled={action.busy} onClick={() => props.onClose(false)}>
            Cancel
          </button>
          <button
            type="button"
            class="button primary"
            disabled={action.busy || name.trim() === "" || name.trim() === owner.fullName}
            onClick={() =>
              void action.run(async () => {
                await invoke("request_spelling", { seatId: props.seat.id, newName: name, reason: reason.trim() === "" ? null : reason });
                props.onClose(true);
              })
            }
          >
            {action.busy ? "Sending…" : "Send the request"}
          </button>
        </>
      }
    >
      <p>
        Seat {props.seat.number}: {owner.fullName}. Zelto checks the request before the name changes.
      </p>
      <label class="field">
        <span>Name as it should be</span>
        <input name="newName" value={name} onInput={(e) => setName(e.currentTarget.value)} />
      </label>
      <label class="field">
        <span>Reason (optional)</span>
        <input name="reason" value={reason} onInput={(e) => setReason(e.currentTarget.value)} />
      </label>
      <ErrorText text={action.error} />
    </Dialog>
  );
}
