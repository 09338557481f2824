// Which part of the program the status puts the window in, and so which pages it offers.
import type { AppStatus } from "./types";

export type Stage = "first-run" | "personal" | "centre-setup" | "centre";

export function stageOf(status: AppStatus): Stage {
  if (status.mode === "centre") return status.setupDone ? "centre" : "centre-setup";
  if (status.mode === "personal" && status.me) return "personal";
  return "first-run";
}
