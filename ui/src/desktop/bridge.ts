// The page's one way into the program: `invoke(name, args)` over the window's bridge
// (`window.__zelto.invoke`). A failure is a CommandFailure; a call refused because the online
// sign-in must be renewed asks for the password (the `reauth` prompt) and is then tried again.
import type { ArgsOf, CommandName, ResultOf } from "./commands";
import { kWaits } from "../shared/waits";
import { toFailure } from "./failure";

export interface RawBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
}

/** Shows the re-authentication dialog; true once `reauth` has succeeded, false when cancelled. */
export type ReauthPrompt = () => Promise<boolean>;

type ArgList<N extends CommandName> = {} extends ArgsOf<N> ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

export type Invoke = <N extends CommandName>(name: N, ...args: ArgList<N>) => Promise<ResultOf<N>>;

export interface Invoker {
  invoke: Invoke;
  /** A call nobody asked for (a check in the background): no "Still working…", no password dialog. */
  invokeQuietly: Invoke;
  /** Installed by the window's frame, which owns the dialog. */
  setReauthPrompt(prompt: ReauthPrompt | null): void;
}

// Commands that take a password themselves: their refusal is the answer to show, not a reason
// to ask for the password again.
const kTakesPassword = new Set<CommandName>(["reauth", "personal_sign_in", "centre_sign_in", "centre_create_account"]);

// Calls nobody waits on (polls, an answer saved in the background) or that wait on the user
// (the save and print dialogs): they never show "Still working…".
const kUnwatched = new Set<CommandName>(["app_status", "live", "sync_info", "exam_answer", "exam_goto", "save_text_file", "print_window"]);

export function createInvoker(bridge: () => RawBridge): Invoker {
  let prompt: ReauthPrompt | null = null;
  // One dialog at a time: calls refused together wait for the same answer.
  let asking: Promise<boolean> | null = null;

  const ask = (): Promise<boolean> => {
    if (!prompt) return Promise.resolve(false);
    asking ??= prompt().finally(() => {
      asking = null;
    });
    return asking;
  };

  const call = async (name: CommandName, args: Record<string, unknown>): Promise<unknown> => {
    const end = kUnwatched.has(name) ? null : kWaits.begin();
    try {
      return await bridge().invoke(name, args);
    } catch (error) {
      throw toFailure(error);
    } finally {
      end?.();
    }
  };

  const invoke = (async (name: CommandName, args?: Record<string, unknown>) => {
    const given = args ?? {};
    try {
      return await call(name, given);
    } catch (error) {
      const failure = toFailure(error);
      if (kTakesPassword.has(name) || !failure.needsPassword || !(await ask())) throw failure;
      return call(name, given);
    }
  }) as Invoke;

  const invokeQuietly = (async (name: CommandName, args?: Record<string, unknown>) => {
    try {
      return await bridge().invoke(name, args ?? {});
    } catch (error) {
      throw toFailure(error);
    }
  }) as Invoke;

  return {
    invoke,
    invokeQuietly,
    setReauthPrompt(next) {
      prompt = next;
    },
  };
}

declare global {
  interface Window {
    __zelto?: RawBridge;
  }
}

function windowBridge(): RawBridge {
  const bridge = window.__zelto;
  if (!bridge) throw new Error("This page runs only inside the Zelto window.");
  return bridge;
}

const kInvoker = createInvoker(windowBridge);

export const invoke: Invoke = kInvoker.invoke;
export const invokeQuietly: Invoke = kInvoker.invokeQuietly;
export const setReauthPrompt = kInvoker.setReauthPrompt;
