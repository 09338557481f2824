// The centre operator's pages, listed as pages/page.ts describes; the frame shows them in the
// centre stages beside the pages every stage has.
import type { PageDef } from "../pages/page";

export const kCentrePages: PageDef[] = [];
