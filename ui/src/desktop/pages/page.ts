// What a page tells the frame about itself. Pages are listed in pages/registry.ts (the
// student's and the frame's) and centre/index.ts (the centre operator's).
import type { JSX } from "preact";
import type { Stage } from "../stage";

export interface PageDef {
  /** "/packs", or with parameters "/result/:id". */
  path: string;
  /** Shown in the window's navigation; pages without one are reached by links only. */
  nav?: string;
  /** The stages in which the page can be opened. */
  stages: readonly Stage[];
  /** The page each of these stages opens on. */
  landing?: readonly Stage[];
  /** Drawn on the whole window, without navigation (the exam player). */
  whole?: boolean;
  /** The page tells itself that the store refuses writes (the exam, in its own line). */
  showsStoreNotice?: boolean;
  render(params: Record<string, string>): JSX.Element;
}

export const kEveryStage: readonly Stage[] = ["first-run", "personal", "centre-setup", "centre"];
export const kSignedIn: readonly Stage[] = ["personal", "centre-setup", "centre"];
