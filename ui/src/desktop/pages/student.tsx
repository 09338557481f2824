// The pages a personal student uses, with the first-run pages every computer starts on.
import { HomePage } from "./Home";
import { kSignedIn, type PageDef } from "./page";
import { WelcomePage } from "./Welcome";

export const kPaths = {
  welcome: "/welcome",
  home: "/home",
} as const;

export const kStudentPages: PageDef[] = [
  { path: kPaths.welcome, stages: ["first-run"], landing: ["first-run"], render: () => <WelcomePage /> },
  { path: kPaths.home, nav: "Home", stages: kSignedIn, landing: kSignedIn, render: () => <HomePage /> },
];

