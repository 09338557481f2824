import "../shared/styles.css";
import { render } from "preact";
import { createLearnerApi } from "../shared/api";
import { fetchFormulasWith } from "../shared/formulas";
import { LearnerStorage, webStore } from "../shared/storage";
import { App } from "./app";
import { LearnerController } from "./controller";

// The entry page's boot card says the browser can't run the app unless this is set in time.
(window as { zeltoRuns?: boolean }).zeltoRuns = true;

// The formula renderer is a part of its own, fetched when a page first needs it.
fetchFormulasWith(() => import("../shared/formula-renderer"));

const storage = new LearnerStorage(
  webStore(() => window.sessionStorage),
  webStore(() => window.localStorage),
);
const api = createLearnerApi({ token: () => storage.token() });
const controller = new LearnerController(api, storage);

void controller.start().then(() => {
  document.getElementById("boot")?.remove();
});
// A phone that slept may have kept the page's clock still: the centre's time left is asked for.
document.addEventListener("visibilitychange", () => {
  if (document.visibilityState === "visible") controller.pageShown();
});
render(<App controller={controller} />, document.getElementById("app")!);
