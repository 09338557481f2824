// The learner's main roads in WebKit, as on an iPhone: sign-in, practice set-up, an exam answered
// with taps and keys, submit, the result with formulas and pictures, and a competition; every
// screen checked by the accessibility engine.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { kPin, kUsername, startableCompetition, startFakeCentre, type FakeCentre, type FakeCentreOptions } from "./fake-centre";
import { until } from "./steps";
import { accessibilityProblemsIn, startWebKit, type Session, type WebKit } from "./webkit";

let webkit: WebKit;
let centre: FakeCentre | undefined;

beforeAll(async () => {
  webkit = await startWebKit();
});

afterAll(async () => {
  await webkit?.close();
});

afterEach(async () => {
  await centre?.close();
  centre = undefined;
});

/** What the learner sees, checked by the accessibility engine; saved when ZELTO_SCREENSHOTS names a folder. */
async function screen(session: Session, name: string): Promise<void> {
  expect(await accessibilityProblemsIn(session), `accessibility of ${name} in WebKit`).toEqual([]);
  const folder = process.env.ZELTO_SCREENSHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, `webkit-${name}.png`), await session.screenshot());
}

async function signedIn(options: FakeCentreOptions = {}): Promise<Session> {
  centre = await startFakeCentre(options);
  const session = await webkit.open();
  await session.call("POST", "/url", { url: `${centre.url}/` });
  await session.waitFor("[data-testid=pin-pad] button");
  await session.type("input[name=username]", kUsername);
  await screen(session, "sign-in");
  for (const digit of kPin) await session.click("[data-testid=pin-pad] button", digit);
  await session.waitForText("Hello, Ada", "h1");
  await screen(session, "home");
  return session;
}

const answers = () => centre!.calls("POST", /\/answer$/).map((r) => (r.body as { option: number }).option);

test("a practice exam answered with taps and keys, submitted, and its result with formulas and a picture", async () => {
  const session = await signedIn();
  await session.click("a", "Start practice");
  await session.click("label", "English Language");
  await session.click("label", "Mathematics");
  await screen(session, "practice");
  await session.click("button", "Start exam");

  await session.waitForText("Choose the word nearest in meaning");
  await screen(session, "exam");
  await session.click("[role=radio]", "B");
  await until(() => answers().length === 1, "the tapped answer");
  await session.keys("n");
  await session.waitForText("Pick the correctly spelt word.");
  await session.keys("c");
  await until(() => answers().length === 2, "the keyed answer");
  await session.click(".cell", "3");
  await session.waitFor(".question-text .katex");
  await session.until("the question's picture", "const img = document.querySelector('.question img'); return img && img.complete && img.naturalWidth === 240;");
  await screen(session, "exam-formula-picture");
  await session.keys("c");
  await until(() => answers().length === 3, "the third answer");
  expect(answers()).toEqual([1, 2, 2]);

  await session.click("button", "Submit");
  await session.waitFor("[role=dialog]");
  await screen(session, "submit-confirm");
  await session.click("[role=dialog] button", "Submit now");
  await session.waitFor("[data-testid=score]");
  await session.waitFor("[data-testid=corrections] .katex");
  await session.until("the corrections' picture", "const img = document.querySelector('[data-testid=corrections] img'); return img && img.complete && img.naturalWidth === 240;");
  await screen(session, "result");
  expect(centre!.calls("POST", "/api/sessions/sess-1/submit")).toHaveLength(1);
});

test("a competition started, answered and submitted", async () => {
  const session = await signedIn({ competitions: [startableCompetition("c1", "Friday Quiz")] });
  await session.click("[data-testid=competition-c1] button", "Start");
  await session.waitFor("[role=dialog]");
  await screen(session, "competition-start");
  await session.click("[role=dialog] button", "Start");
  await session.waitForText("Friday Quiz", ".exam-bar");
  await session.keys("a");
  await until(() => answers().length === 1, "the answer");
  await session.click("button", "Submit");
  await session.click("[role=dialog] button", "Submit now");
  await session.waitFor("[data-testid=score]");
  await screen(session, "competition-result");
  expect(centre!.calls("POST", "/api/competitions/c1/start")).toHaveLength(1);
});
