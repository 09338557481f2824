import "../shared/styles.css";
import "./frame.css";
import { render } from "preact";
import * as formulaRenderer from "../shared/formula-renderer";
import { provideFormulas } from "../shared/formulas";
import { webStore } from "../shared/storage";
import { invoke } from "./bridge";
import { Dialogs } from "./dialogs";
import { DesktopExam } from "./exam";
import { Frame } from "./frame";
import { kPages } from "./pages/registry";
import { kPaths } from "./pages/student";
import { Poller } from "./poller";
import { navigate, pathFor } from "./router";

export const kStatusEveryMs = 5000;
export const kStartingEveryMs = 500;

// The window draws formulas at once: its files are on this computer.
provideFormulas(formulaRenderer);

const status = new Poller(() => invoke("app_status"), { everyMs: kStatusEveryMs, startingMs: kStartingEveryMs, keepEqual: true });
const desktop = {
  status,
  dialogs: new Dialogs(),
  exam: new DesktopExam(invoke, (view) => {
    void status.refresh();
    navigate(pathFor(kPaths.result, { id: view.id }), true);
  }, webStore(() => window.localStorage)),
};

render(<Frame desktop={desktop} pages={kPages} />, document.getElementById("root")!);
