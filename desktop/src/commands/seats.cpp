/*
 * Runs the seat commands by pairing the online service with the seats stored on this computer.
 * Seats are given out online first; the answer is then mirrored into the store, and only after
 * that do PINs get set and the rows read back for the slips. A PIN reset goes the other way: the
 * local PIN changes first and the website password is an optional extra whose failure becomes a
 * note. The username check only asks the service, while a spelling request also records the
 * service's answer on the stored seat.
 */
#include "commands/seats.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "app/app.h"
#include "app/helpers.h"
#include "commands/online.h"
#include "db/repo.h"
#include "learner/learner.h"
#include "state.h"
#include "sync/sync.h"
#include "usage.h"
#include "util/error.h"
#include "util/text.h"

namespace zelto::commands {

namespace {

// Side records never fail the command they follow.
asio::awaitable<void> log_usage(App& app, std::string_view kind, std::string seat_id,
                                std::optional<std::string> data) {
  // Any std::exception from the event store ends here as a warning, so a PIN that is already set
  // still reaches the caller even if its usage event cannot be written.
  try {
    co_await usage::log_event(app.db, std::string(kind), std::move(seat_id), std::move(data),
                              app.clock);
  } catch (const std::exception& e) {
    log::warn(log::target::kApp, "usage event {}: {}", kind, e.what());
  }
}

// The seat id is taken by reference, so the caller's string must live until the await ends; the
// callers here await at once. A missing row becomes an Error carrying the caller's text.
asio::awaitable<repo::SeatRow> seat_or_fail(App& app, const std::string& seat_id,
                                            std::string_view missing) {
  auto row = co_await repo::get_seat(app.db, seat_id);
  if (!row) throw Error(std::string(missing));
  co_return std::move(*row);
}

// A fresh PIN and its stored hash; the PIN itself is only ever returned to the caller.
asio::awaitable<std::string> give_new_pin(App& app, const std::string& seat_id) {
  // The hash is awaited before the store is touched, so a failure in hashing leaves the seat's
  // earlier PIN in place.
  auto pin = app::new_pin(app.random);
  auto hash = co_await learner::hash_pin(app, pin);
  co_await repo::set_seat_pin(app.db, seat_id, std::move(hash), app.clock);
  co_return pin;
}

// Rethrows the captured failure to find its type. The code ACCOUNT_CLAIMED gets its own wording;
// another cloud code, or another kind of exception, falls through to the general sentence with the
// failure's message.
std::string website_note(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const cloud::CloudError& e) {
    if (e.code() == "ACCOUNT_CLAIMED") {
      return fmt::format(
          "The PIN is reset. This student has already chosen their own website password, so "
          "only the PIN changed. They can reset it on {}.",
          kStudentWebsiteHost);
    }
  } catch (...) {
  }
  return "The PIN is reset. The website password could not be changed: " + message_alone(failure);
}

}  // namespace

// For example, username " Ada.B " is sent as "ada.b" and seat code " k7 " as "K7", while a code of
// spaces leaves the field unset.
cloud::SeatAssignInput seat_assign_input(const app::NewOwner& owner) {
  cloud::SeatAssignInput input;
  input.seat_id = owner.seat_id;
  input.full_name = util::trim(owner.full_name);
  input.username = util::to_lower(util::trim(owner.username));
  if (owner.class_name && !util::trim(*owner.class_name).empty())
    input.class_name = owner.class_name;
  if (owner.seat_code) {
    auto code = util::to_upper(util::trim(*owner.seat_code));
    if (!code.empty()) input.seat_code = std::move(code);
  }
  return input;
}

asio::awaitable<std::vector<learner::SeatView>> seats(App& app) {
  co_return co_await app::seat_views(app);
}

asio::awaitable<std::vector<app::SeatSlip>> assign_seats(App& app,
                                                         std::vector<app::NewOwner> rows) {
  // Checked before anything is built or sent, so a signed-out computer changes neither the service
  // nor the store.
  if (!app::is_signed_in(app)) throw Error(std::string(sync::kNeedsPassword));
  std::vector<cloud::SeatAssignInput> inputs;
  inputs.reserve(rows.size());
  for (const auto& row : rows) inputs.push_back(seat_assign_input(row));

  // The closure owns the machine id and the inputs, so the request does not depend on this
  // function's locals, and inputs is empty after the move.
  auto send = [device = app.machine_id, inputs = std::move(inputs)](const cloud::CloudClient& c) {
    return cloud::assign_seats(c, device, inputs);
  };
  const auto given = co_await with_cloud(app, std::move(send));
  co_await repo::mirror_seats(app.db, sync::seat_rows_from_dtos(given), app.clock);

  // Every seat of the answer gets a new PIN, whether or not it was among the rows sent.
  std::vector<app::SeatSlip> slips;
  // Sized from the answer, not from the rows sent, because the loop makes one slip per seat of the
  // answer.
  slips.reserve(given.size());
  for (const auto& seat : given) {
    auto pin = co_await give_new_pin(app, seat.id);
    co_await log_usage(app, usage::kSeatAssigned, seat.id,
                       usage::seat_assigned_data(seat.username));
    co_await repo::note_activity(
        app.db, fmt::format("Seat {} given to {}.", seat.number, seat.full_name.value_or("")),
        app.clock);
    // Read back after the PIN is set, so the view in the slip comes from the stored row and not
    // from the service's answer.
    const auto row = co_await seat_or_fail(app, seat.id, "seat vanished");
    app::SeatSlip slip;
    slip.seat = learner::seat_view(row);
    slip.pin = std::move(pin);
    slip.website_password = seat.website_password;
    slips.push_back(std::move(slip));
  }
  co_return slips;
}

asio::awaitable<app::SeatSlip> reset_pin(App& app, std::string seat_id, bool website) {
  const auto before = co_await seat_or_fail(app, seat_id, "Seat not found.");
  // A seat without a username has no learner, so it is refused before a PIN is made.
  if (!before.username) throw Error("This seat is empty.");

  app::SeatSlip slip;
  // From here on the old PIN is replaced, and the website step below cannot undo that; its
  // problems are reported in the slip's note.
  slip.pin = co_await give_new_pin(app, seat_id);
  // A browser signed in with the old PIN has to sign in again.
  state::end_seat_sign_ins(app.live, seat_id);
  co_await log_usage(app, usage::kPinReset, seat_id, std::nullopt);

  if (website) {
    // Both conditions are needed: a computer that was last seen online but is signed out gets the
    // same note as one that is offline, and no request is made.
    if (app.online.load(std::memory_order_relaxed) && app::is_signed_in(app)) {
      std::exception_ptr failure;
      try {
        auto send = [seat_id](const cloud::CloudClient& c) {
          return cloud::seat_website_password(c, seat_id);
        };
        const auto answer = co_await with_cloud(app, std::move(send));
        // Set only from a successful answer, so after a failure the slip carries a note and no
        // website password.
        slip.website_password = answer.website_password;
      } catch (...) {
        failure = std::current_exception();
      }
      // The new PIN stands whatever happened to the website password.
      if (failure) slip.note = website_note(failure);
    } else {
      slip.note =
          "The PIN is reset. A new website password needs the internet; try again when this "
          "computer is online.";
    }
  }

  // The row read at the start predates the new PIN, so the view is made from a fresh read.
  slip.seat = learner::seat_view(co_await seat_or_fail(app, seat_id, "Seat not found."));
  co_return slip;
}

asio::awaitable<cloud::UsernameCheckDto> username_check(App& app, std::string username) {
  // Only the surrounding blanks go; the letter case is sent as typed.
  auto send = [name = util::trim(username)](const cloud::CloudClient& c) {
    return cloud::username_check(c, name);
  };
  co_return co_await with_cloud(app, std::move(send));
}

asio::awaitable<learner::SeatView> request_spelling(App& app, std::string seat_id,
                                                    std::string new_name,
                                                    std::optional<std::string> reason) {
  auto send = [seat_id, name = util::trim(new_name),
               reason = std::move(reason)](const cloud::CloudClient& c) {
    return cloud::seat_change_request(c, seat_id, "spelling", name, reason);
  };
  const auto answer = co_await with_cloud(app, std::move(send));

  // The row is read after the online answer, as the whole row is written back below and a copy
  // from before the wait could be out of date.
  auto row = co_await seat_or_fail(app, seat_id, "Seat not found.");
  learner::SpellingRequest request;
  // The name the service recorded wins; the name passed in stands in when the answer has none.
  request.new_name = answer.requested_name.value_or(new_name);
  request.status = answer.status;
  row.spelling_json = learner::spelling_json(request);
  std::vector<repo::SeatRow> rows;
  rows.push_back(std::move(row));
  co_await repo::mirror_seats(app.db, std::move(rows), app.clock);

  co_return learner::seat_view(co_await seat_or_fail(app, seat_id, "Seat not found."));
}

}  // namespace zelto::commands
