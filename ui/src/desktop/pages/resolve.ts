// The page the window shows for an address in a stage: the address's page when the stage
// offers it, else the stage's landing page.
import { matchPath } from "../router";
import type { Stage } from "../stage";
import type { PageDef } from "./page";

export interface Resolved {
  page: PageDef;
  params: Record<string, string>;
  /** The address the page stands at (differs when the asked one was not offered). */
  path: string;
}

export function resolvePage(pages: readonly PageDef[], path: string, stage: Stage): Resolved | null {
  for (const page of pages) {
    if (!page.stages.includes(stage)) continue;
    const params = matchPath(page.path, path);
    if (params) return { page, params, path };
  }
  const landing = pages.find((p) => p.landing?.includes(stage));
  return landing ? { page: landing, params: {}, path: landing.path } : null;
}

export function navFor(pages: readonly PageDef[], stage: Stage): PageDef[] {
  return pages.filter((p) => p.nav && p.stages.includes(stage));
}
