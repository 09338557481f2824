// What the window says while the program's store refuses writes: on every page for the teacher,
// whose learners' answers wait on their phones, and in the student's exam.
import type { AppStatus, StoreRefusal } from "./types";

const kWhy: Record<StoreRefusal["reason"], (whose: string) => string> = {
  disk_full: (whose) => `The disk is full: ${whose} can't be saved. Free some space on this computer.`,
  read_only: (whose) => `This computer won't let Zelto write its files: ${whose} can't be saved. Check the disk and its permissions.`,
  io_error: (whose) => `The disk is failing: ${whose} can't be saved. Check this computer's disk.`,
};

function freeText(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.round(bytes / 1e3)} kB`;
}

/** "The disk is full: learners' answers can't be saved. Free some space on this computer. 12.0 MB free." */
export function storeRefusalText(refusal: StoreRefusal, whose: string): string {
  const why = (kWhy[refusal.reason] ?? kWhy.io_error)(whose);
  return refusal.freeBytes === null ? why : `${why} ${freeText(refusal.freeBytes)} free.`;
}

/** Whose answers a store that refuses writes keeps from being saved. */
export function storeWhose(status: AppStatus): string {
  return status.mode === "centre" ? "learners' answers" : "your answers";
}

export function StoreNotice(props: { refusal: StoreRefusal | null; whose: string }) {
  if (!props.refusal) return null;
  return (
    <p class="store-notice" role="alert" data-testid="store-notice">
      {storeRefusalText(props.refusal, props.whose)}
    </p>
  );
}
