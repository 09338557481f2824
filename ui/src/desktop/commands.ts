// The program's 54 commands as the page calls them: each name with its argument keys (in the
// order the program decodes them) and the shape of its result.
import type { Catalogue, Competition, PastResult, QuestionView, SeatView, SessionView } from "../shared/types";
import type {
  AppStatus,
  AvailableUpdate,
  CentreInfo,
  CheckInReport,
  ExamStartConfig,
  Leaderboard,
  LiveBoardRow,
  NewCompetition,
  NewOwner,
  OnlineProbe,
  PackEntry,
  SeatSlip,
  SyncInfo,
  UsernameCheck,
} from "./types";

type None = Record<never, never>;

export interface Commands {
  app_status: { args: None; result: AppStatus };
  probe_online: { args: None; result: OnlineProbe };
  set_api_endpoint: { args: { endpoint: string }; result: null };
  personal_sign_in: { args: { username: string; password: string }; result: AppStatus };
  forgot_password: { args: { email: string }; result: null };
  centre_sign_in: { args: { username: string; password: string }; result: AppStatus };
  centre_create_account: { args: { input: Record<string, unknown> }; result: AppStatus };
  centre_setup: { args: { name: string; state: string; phone: string }; result: AppStatus };
  centre_update: { args: { name: string; state: string; phone: string }; result: AppStatus };
  switch_to_centre: { args: None; result: AppStatus };
  centre_stop: { args: None; result: AppStatus };
  start_over: { args: None; result: AppStatus };
  sign_out: { args: None; result: AppStatus };
  check_in: { args: None; result: CheckInReport };
  reauth: { args: { password: string }; result: CheckInReport };
  sync_info: { args: None; result: SyncInfo };
  seats: { args: None; result: SeatView[] };
  assign_seats: { args: { rows: NewOwner[] }; result: SeatSlip[] };
  reset_pin: { args: { seatId: string; website: boolean }; result: SeatSlip };
  username_check: { args: { username: string }; result: UsernameCheck };
  request_spelling: { args: { seatId: string; newName: string; reason: string | null }; result: SeatView };
  live: { args: None; result: LiveBoardRow[] };
  end_learner: { args: { seatId: string }; result: number };
  centre_results: { args: None; result: PastResult[] };
  competitions: { args: None; result: Leaderboard[] };
  competition_create: { args: { input: NewCompetition }; result: Competition };
  competition_start: { args: { id: string }; result: Competition };
  competition_end: { args: { id: string }; result: Competition };
  competition_delete: { args: { id: string }; result: null };
  competition_board: { args: { id: string }; result: Leaderboard };
  set_admin_pin: { args: { pin: string }; result: null };
  set_lock_on: { args: { on: boolean }; result: null };
  lock_app: { args: None; result: null };
  unlock_app: { args: { pin: string }; result: boolean };
  list_packs: { args: { refresh: boolean }; result: PackEntry[] };
  download_pack: { args: { packId: string }; result: PackEntry };
  remove_pack: { args: { packId: string }; result: null };
  exam_catalogue: { args: None; result: Catalogue };
  exam_open: { args: None; result: SessionView | null };
  exam_start: { args: { config: ExamStartConfig }; result: SessionView };
  exam_question: { args: { sessionId: string; questionId: string }; result: QuestionView };
  exam_answer: {
    args: { sessionId: string; questionId: string; option: number | null; typed: string | null; current: number | null };
    result: { remainingSec: number; timeUp: boolean };
  };
  exam_goto: { args: { sessionId: string; index: number }; result: null };
  exam_submit: { args: { sessionId: string }; result: SessionView };
  exam_result: { args: { sessionId: string }; result: SessionView };
  past_results: { args: None; result: PastResult[] };
  network_refresh: { args: None; result: CentreInfo | null };
  fix_firewall: { args: None; result: boolean };
  join_qr_svg: { args: None; result: string };
  check_update: { args: None; result: AvailableUpdate | null };
  install_update: { args: None; result: null };
  open_external: { args: { url: string }; result: null };
  save_text_file: { args: { suggestedName: string; contents: string }; result: boolean };
  print_window: { args: None; result: boolean };
}

export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]["args"];
export type ResultOf<N extends CommandName> = Commands[N]["result"];

type KeyList<N extends CommandName> = readonly (keyof ArgsOf<N> & string)[];

/** Argument keys of every command, in the program's table order. */
export const kCommandArgs = {
  app_status: [],
  probe_online: [],
  set_api_endpoint: ["endpoint"],
  personal_sign_in: ["username", "password"],
  forgot_password: ["email"],
  centre_sign_in: ["username", "password"],
  centre_create_account: ["input"],
  centre_setup: ["name", "state", "phone"],
  centre_update: ["name", "state", "phone"],
  switch_to_centre: [],
  centre_stop: [],
  start_over: [],
  sign_out: [],
  check_in: [],
  reauth: ["password"],
  sync_info: [],
  seats: [],
  assign_seats: ["rows"],
  reset_pin: ["seatId", "website"],
  username_check: ["username"],
  request_spelling: ["seatId", "newName", "reason"],
  live: [],
  end_learner: ["seatId"],
  centre_results: [],
  competitions: [],
  competition_create: ["input"],
  competition_start: ["id"],
  competition_end: ["id"],
  competition_delete: ["id"],
  competition_board: ["id"],
  set_admin_pin: ["pin"],
  set_lock_on: ["on"],
  lock_app: [],
  unlock_app: ["pin"],
  list_packs: ["refresh"],
  download_pack: ["packId"],
  remove_pack: ["packId"],
  exam_catalogue: [],
  exam_open: [],
  exam_start: ["config"],
  exam_question: ["sessionId", "questionId"],
  exam_answer: ["sessionId", "questionId", "option", "typed", "current"],
  exam_goto: ["sessionId", "index"],
  exam_submit: ["sessionId"],
  exam_result: ["sessionId"],
  past_results: [],
  network_refresh: [],
  fix_firewall: [],
  join_qr_svg: [],
  check_update: [],
  install_update: [],
  open_external: ["url"],
  save_text_file: ["suggestedName", "contents"],
  print_window: [],
} as const satisfies { [N in CommandName]: KeyList<N> };

/** Argument keys a command's type names but its key list leaves out (never, when in step). */
export type UnlistedKeys = {
  [N in CommandName]: Exclude<keyof ArgsOf<N>, (typeof kCommandArgs)[N][number]>;
}[CommandName];
