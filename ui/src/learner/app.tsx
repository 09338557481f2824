import { useEffect } from "preact/hooks";
import type { LearnerController } from "./controller";
import { ControllerContext, useController } from "./context";
import { StillWorking, useTopOnChange } from "./components";
import { cameByHistory, kRoutes, resolveRoute, usePath, type Route } from "./router";
import { ExamPage } from "./pages/Exam";
import { HomePage } from "./pages/Home";
import { PracticePage } from "./pages/Practice";
import { ResultPage } from "./pages/Result";
import { ResultsPage } from "./pages/Results";
import { SignInPage } from "./pages/SignIn";

const kPages: Record<Route, () => preact.JSX.Element> = {
  [kRoutes.signIn]: SignInPage,
  [kRoutes.home]: HomePage,
  [kRoutes.practice]: PracticePage,
  [kRoutes.exam]: ExamPage,
  [kRoutes.results]: ResultsPage,
  [kRoutes.result]: ResultPage,
};

export function App(props: { controller: LearnerController }) {
  return (
    <ControllerContext.Provider value={props.controller}>
      <Pages />
    </ControllerContext.Provider>
  );
}

function Pages() {
  const [controller, state] = useController();
  const path = usePath();
  const route = resolveRoute(path, state.signedIn);

  useEffect(() => {
    if (route !== path) window.history.replaceState(null, "", route);
  }, [route, path]);

  useEffect(() => controller.clearMessage(), [route]);
  // A new page opens at its top; going back leaves the place to the browser.
  useTopOnChange(route, cameByHistory);

  const Page = kPages[route];
  return (
    <>
      {state.ready && <Page />}
      <StillWorking />
    </>
  );
}
