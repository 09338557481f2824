// The centre operator's pages, listed as pages/page.ts describes; pages/registry.ts puts the exam
// day's pages first and the set-up pages among the computer's own.
import "./centre.css";
import { createElement } from "preact";
import type { PageDef } from "../pages/page";
import { CentreAccountPage } from "./Account";
import { BoardPage } from "./Board";
import { CompetitionsPage } from "./Competitions";
import { LivePage } from "./Live";
import { NetworkPage } from "./Network";
import { kCentrePaths } from "./parts";
import { CentreResultsPage } from "./Results";
import { SeatsPage } from "./Seats";
import { CentreDetailsPage, CentreSetupPage, SwitchToCentrePage } from "./Setup";

const kCentre = ["centre"] as const;

/** An exam day's pages, in the order the day goes. */
export const kCentreDayPages: PageDef[] = [
  { path: kCentrePaths.live, nav: "Live board", stages: kCentre, render: () => createElement(LivePage, {}) },
  { path: kCentrePaths.seats, nav: "Seats", stages: kCentre, render: () => createElement(SeatsPage, {}) },
  { path: kCentrePaths.competitions, nav: "Competitions", stages: kCentre, render: () => createElement(CompetitionsPage, {}) },
  { path: kCentrePaths.board, stages: kCentre, render: (p) => createElement(BoardPage, { id: p.id! }) },
  { path: kCentrePaths.results, nav: "Results", stages: kCentre, render: () => createElement(CentreResultsPage, {}) },
  { path: kCentrePaths.network, nav: "Join and network", stages: kCentre, render: () => createElement(NetworkPage, {}) },
];

/** The centre's account, set-up and details, listed with the computer's own pages. */
export const kCentreSetupPages: PageDef[] = [
  { path: kCentrePaths.account, stages: ["first-run"], render: () => createElement(CentreAccountPage, {}) },
  { path: kCentrePaths.setup, nav: "Set up the centre", stages: ["centre-setup"], landing: ["centre-setup"], render: () => createElement(CentreSetupPage, {}) },
  { path: kCentrePaths.switchTo, nav: "Run a centre", stages: ["personal"], render: () => createElement(SwitchToCentrePage, {}) },
  { path: kCentrePaths.details, nav: "Centre", stages: kCentre, render: () => createElement(CentreDetailsPage, {}) },
];
