// Every page of the window, in navigation order: the day's work first (a student's practice, or a
// centre's exam day), then looking after the computer. The centre operator's pages come from
// centre/index.ts.
import { kCentreDayPages, kCentreSetupPages } from "../centre";
import type { PageDef } from "./page";
import { computerPages, kStudentPages } from "./student";

export const kPages: readonly PageDef[] = [...kStudentPages, ...kCentreDayPages, ...computerPages(kCentreSetupPages)];
