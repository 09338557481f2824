// Every page of the window, in navigation order. The centre operator's pages come from
// centre/index.ts.
import { kCentrePages } from "../centre";
import type { PageDef } from "./page";
import { kStudentPages } from "./student";

export const kPages: readonly PageDef[] = [...kStudentPages, ...kCentrePages];
