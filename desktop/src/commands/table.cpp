/*
 * Holds the list that ties each command name to the function that runs it and to the keys of its
 * arguments, and finds a row by name. The dispatcher looks a name up here, then starts a task that
 * keeps a pointer to the row while the command runs. That pointer stays good because the list is
 * built once and not changed afterwards. A new command needs a row here before the dispatcher can
 * start it.
 */
#include "commands/table.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/account.h"
#include "commands/centre_setup.h"
#include "commands/seats.h"
#include "commands/status.h"
#include "commands/admin_lock_commands.h"
#include "commands/catalogue_commands.h"
#include "commands/competition_commands.h"
#include "commands/exam_commands.h"
#include "commands/live_board_commands.h"
#include "commands/pack_commands.h"
#include "commands/system.h"
#include "commands/updates.h"
#include "competition/competition.h"
#include "exam/config.h"
#include "seat_slip.h"

namespace zelto::commands {

namespace {

using Text = std::string;
using OptText = std::optional<std::string>;
using Int = std::int64_t;
using OptInt = std::optional<std::int64_t>;
using Json = nlohmann::json;
using shell::Shell;

// Each row gives the function, its public name and then the argument keys, which stand in the
// order of the function's parameters. The App or window services parameter that comes first has no
// key. For example, reset_pin(app, seat_id, website) is listed with "seatId" and "website". Keys
// use the page's camel case, so renaming a C++ parameter does not alter them, but a change in the
// parameter list needs a matching change in its row.
std::vector<Command> build_table() {
  return {
      // app status and sending
      command<&app_status>("app_status"),
      command<&probe_online>("probe_online"),
      command<&set_api_endpoint>("set_api_endpoint", "endpoint"),
      // account
      command<&personal_sign_in>("personal_sign_in", "username", "password"),
      command<&forgot_password>("forgot_password", "email"),
      command<&centre_sign_in>("centre_sign_in", "username", "password"),
      command<&centre_create_account>("centre_create_account", "input"),
      // centre set-up
      command<&centre_setup>("centre_setup", "name", "state", "phone"),
      command<&centre_update>("centre_update", "name", "state", "phone"),
      command<&switch_to_centre>("switch_to_centre"),
      command<&centre_stop>("centre_stop"),
      // account
      command<&start_over>("start_over"),
      command<&sign_out>("sign_out"),
      // sending
      command<&check_in>("check_in"),
      command<&reauth>("reauth", "password"),
      command<&sync_info>("sync_info"),
      // seats
      command<&seats>("seats"),
      command<&assign_seats>("assign_seats", "rows"),
      command<&reset_pin>("reset_pin", "seatId", "website"),
      command<&username_check>("username_check", "username"),
      command<&request_spelling>("request_spelling", "seatId", "newName", "reason"),
      // centre live board
      command<&live>("live"),
      command<&end_learner>("end_learner", "seatId"),
      command<&centre_results>("centre_results"),
      // competitions
      command<&competitions>("competitions"),
      command<&competition_create>("competition_create", "input"),
      command<&competition_start>("competition_start", "id"),
      command<&competition_end>("competition_end", "id"),
      command<&competition_delete>("competition_delete", "id"),
      command<&competition_board>("competition_board", "id"),
      // admin lock
      command<&set_admin_pin>("set_admin_pin", "pin"),
      command<&set_lock_on>("set_lock_on", "on"),
      command<&lock_app>("lock_app"),
      command<&unlock_app>("unlock_app", "pin"),
      // packs
      command<&list_packs>("list_packs", "refresh"),
      command<&download_pack>("download_pack", "packId"),
      command<&remove_pack>("remove_pack", "packId"),
      // exam catalogue, exams and past results
      command<&exam_catalogue>("exam_catalogue"),
      command<&exam_open>("exam_open"),
      command<&exam_start>("exam_start", "config"),
      command<&exam_question>("exam_question", "sessionId", "questionId"),
      command<&exam_answer>("exam_answer", "sessionId", "questionId", "option", "typed",
                             "current"),
      command<&exam_goto>("exam_goto", "sessionId", "index"),
      command<&exam_submit>("exam_submit", "sessionId"),
      command<&exam_result>("exam_result", "sessionId"),
      command<&past_results>("past_results"),
      // centre network
      command<&network_refresh>("network_refresh"),
      command<&fix_firewall>("fix_firewall"),
      command<&join_qr_svg>("join_qr_svg"),
      // updates
      command<&check_update>("check_update"),
      command<&install_update>("install_update"),
      // system
      command<&open_external>("open_external", "url"),
      command<&save_text_file>("save_text_file", "suggestedName", "contents"),
      command<&print_window>("print_window"),
  };
}

}  // namespace

std::span<const Command> command_table() {
  // A function-local static is initialised once even if several threads arrive together, and later
  // calls reuse it. The returned span only views this vector, so spans and row pointers would
  // dangle if rows were ever added or removed after the first call.
  static const std::vector<Command> table = build_table();
  return table;
}

const Command* find_command(std::string_view name) {
  const auto table = command_table();
  // The scan stops at the first equal name, so names must be unique: a second row with the same
  // name would never be found. The order of rows does not otherwise affect the result.
  const auto it =
      std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == name; });
  // Null is how an unknown name is reported; invoke_handler turns it into false and starts no
  // task. "Seats", for example, gives null although "seats" is listed.
  return it == table.end() ? nullptr : &*it;
}

}  // namespace zelto::commands
