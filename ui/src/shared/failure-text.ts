// What a failure says to a student or a teacher: the program's own sentences as they are, and a
// plain sentence for technical texts (transport errors, status lines, store errors), whose text
// is kept as the detail for whoever gives support.

export interface FailureWords {
  sentence: string;
  /** The technical text behind the sentence, or null when the sentence is the whole text. */
  detail: string | null;
}

export const kNoServiceText = "Couldn't reach the Zelto online service. Check the internet connection and try again.";
export const kBadServiceAnswerText =
  "The Zelto online service sent an answer this app can't read. Try again in a few minutes.";
export const kBadCentreAnswerText =
  "The centre computer sent an answer this page can't read. Try again, or ask your teacher.";
export const kSomethingWrongText =
  "Something went wrong. Try again; if it happens again, show the details to whoever helps you.";

const kKnown: ReadonlyArray<[RegExp, string]> = [
  [/^Couldn't reach Zelto\b/, kNoServiceText],
  [/^Zelto (answered badly|sent no data|sent an unexpected answer)/, kBadServiceAnswerText],
  [/^(HTTP \d{3}\b|\d{3} [A-Z][A-Za-z ]*$)/, kBadCentreAnswerText],
];

// Marks of a text written for a program, not a person.
const kTechnical = /errno|exception|sqlite|\bjson\b|parse error|syntax error|std::|[{}<>]|0x[0-9a-f]+|last read|\(\d{3}\b/i;
const kLongest = 240;

export function failureWords(text: string): FailureWords {
  const trimmed = text.trim();
  for (const [pattern, sentence] of kKnown) if (pattern.test(trimmed)) return { sentence, detail: trimmed };
  const plain = /^[^a-z]/.test(trimmed) && trimmed.length <= kLongest && !kTechnical.test(trimmed);
  return plain ? { sentence: trimmed, detail: null } : { sentence: kSomethingWrongText, detail: trimmed };
}
