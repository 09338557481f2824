// The pages a personal student uses, with the first-run pages every computer starts on.
import { AccountPage } from "./Account";
import { ExamPage } from "./Exam";
import { ExamSetupPage } from "./ExamSetup";
import { HelpPage } from "./Help";
import { HomePage } from "./Home";
import { kEveryStage, kSignedIn, type PageDef } from "./page";
import { PacksPage } from "./Packs";
import { ResultPage } from "./Result";
import { ResultsPage } from "./Results";
import { SettingsPage } from "./Settings";
import { SignInPage } from "./SignIn";
import { WelcomePage } from "./Welcome";

export const kPaths = {
  welcome: "/welcome",
  signIn: "/sign-in",
  home: "/home",
  examNew: "/exam/new",
  exam: "/exam",
  result: "/result/:id",
  results: "/results",
  packs: "/packs",
  settings: "/settings",
  account: "/account",
  help: "/help",
} as const;

const kPersonal = ["personal"] as const;

/** Practice: the first-run pages, Home and the student's exams. */
export const kStudentPages: PageDef[] = [
  { path: kPaths.welcome, stages: ["first-run"], landing: ["first-run"], render: () => <WelcomePage /> },
  { path: kPaths.signIn, stages: ["first-run"], render: () => <SignInPage /> },
  { path: kPaths.home, nav: "Home", stages: kSignedIn, landing: ["personal", "centre"], render: () => <HomePage /> },
  { path: kPaths.examNew, nav: "Start an exam", stages: kPersonal, render: () => <ExamSetupPage /> },
  { path: kPaths.exam, stages: kPersonal, whole: true, showsStoreNotice: true, render: () => <ExamPage /> },
  { path: kPaths.results, nav: "Past results", stages: kPersonal, render: () => <ResultsPage resultPath={kPaths.result} /> },
  { path: kPaths.result, stages: kPersonal, render: (p) => <ResultPage id={p.id!} /> },
];

/** Looking after this computer, below the day's work: packs, the account (with `accountPages`,
 *  the centre's own), the admin lock, updates and help. */
export function computerPages(accountPages: readonly PageDef[]): PageDef[] {
  return [
    { path: kPaths.packs, nav: "Packs", stages: kSignedIn, render: () => <PacksPage /> },
    { path: kPaths.account, nav: "Account", stages: kPersonal, render: () => <AccountPage /> },
    ...accountPages,
    { path: kPaths.settings, nav: "Admin lock", stages: kSignedIn, render: () => <SettingsPage /> },
    { path: kPaths.help, nav: "Updates and help", stages: kEveryStage, render: () => <HelpPage /> },
  ];
}
