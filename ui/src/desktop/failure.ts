// How the page reads a command's error text: "CODE: message" carries a code of three or more
// capitals or underscores; a bare code ("NEEDS_PASSWORD") is a code without a message.

const kCoded = /^([A-Z_]{3,}): ([\s\S]*)$/;
const kBareCode = /^[A-Z_]{3,}$/;

export const kStillStarting = "The app is still starting.";

export class CommandFailure extends Error {
  constructor(
    /** The command's whole error text. */
    readonly text: string,
    readonly code: string | null,
    message: string,
  ) {
    super(message);
    this.name = "CommandFailure";
  }

  /** The online sign-in must be renewed with the password. */
  get needsPassword(): boolean {
    return this.code === "NEEDS_PASSWORD" || this.code === "UNAUTHENTICATED";
  }

  get stillStarting(): boolean {
    return this.text === kStillStarting;
  }
}

export function readFailure(text: string): CommandFailure {
  const coded = kCoded.exec(text);
  if (coded) return new CommandFailure(text, coded[1], coded[2]);
  if (kBareCode.test(text)) return new CommandFailure(text, text, text);
  return new CommandFailure(text, null, text);
}

/** Whatever a rejected call gave, as a failure. */
export function toFailure(error: unknown): CommandFailure {
  if (error instanceof CommandFailure) return error;
  if (typeof error === "string") return readFailure(error);
  if (error instanceof Error) return readFailure(error.message);
  return readFailure(String(error));
}

/** What the page shows for a failed call. */
export function failureText(error: unknown): string {
  return toFailure(error).message;
}
