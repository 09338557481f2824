import { describe, expect, it } from "vitest";
import {
  failureWords,
  kBadCentreAnswerText,
  kBadServiceAnswerText,
  kNoServiceText,
  kSomethingWrongText,
} from "../../src/shared/failure-text";

describe("failure words", () => {
  it.each([
    "Invalid username or password",
    "That PIN is not right.",
    "Can't reach the centre computer. Check you're on the centre's Wi-Fi/LAN.",
    "Your sign-in has ended. Sign in again.",
  ])("the program's own sentence stays as it is: %s", (text) => {
    expect(failureWords(text)).toEqual({ sentence: text, detail: null });
  });

  it.each([
    [
      "Zelto answered badly (502 Bad Gateway): parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'",
      kBadServiceAnswerText,
    ],
    ["Couldn't reach Zelto: Could not connect to server", kNoServiceText],
    ["Zelto sent no data (200 OK)", kBadServiceAnswerText],
    ["HTTP 502", kBadCentreAnswerText],
    ["502 Bad Gateway", kBadCentreAnswerText],
    ["HTTP 200: the reply is not JSON", kBadCentreAnswerText],
    ["database is locked", kSomethingWrongText],
    ["jamb:Biology is not downloaded", kSomethingWrongText],
    ["SQLITE_IOERR: disk I/O error (errno 5)", kSomethingWrongText],
  ])("a technical text gets a sentence and keeps its text as the detail: %s", (text, sentence) => {
    expect(failureWords(text)).toEqual({ sentence, detail: text });
  });
});
