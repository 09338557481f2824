import "katex/dist/katex.min.css";
import "../shared/styles.css";
import "./frame.css";
import { render } from "preact";
import { invoke } from "./bridge";
import { Dialogs } from "./dialogs";
import { Frame } from "./frame";
import { kPages } from "./pages/registry";
import { Poller } from "./poller";

export const kStatusEveryMs = 5000;
export const kStartingEveryMs = 500;

const desktop = {
  status: new Poller(() => invoke("app_status"), { everyMs: kStatusEveryMs, startingMs: kStartingEveryMs }),
  dialogs: new Dialogs(),
};

render(<Frame desktop={desktop} pages={kPages} />, document.getElementById("root")!);
