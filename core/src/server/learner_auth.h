#pragma once
// What the learner guards hand to a handler: for a signed-in learner the bearer token, the live
// sign-in it found (its lastSeen already refreshed), the seat's row, its learner-facing view and
// the clock of its open exam.
// Thread contract: plain values copied out of the live state and the store; nothing here refers
// back into the App, so they move freely between tasks.

#include <optional>
#include <string>
#include <string_view>

#include "db/repo_learner.h"
#include "db/repo_seats.h"
#include "exam/exam.h"
#include "seat_view.h"
#include "state.h"

namespace zelto::server {

// The surface of every session a learner writes at the centre.
inline constexpr std::string_view kLearnSurface = "learn";

// The signed-in learner of a request that passed server::require_learner.
struct LearnerAuth {
  std::string token;
  state::LiveSignIn sign_in;
  repo::SeatRow seat;
  learner::SeatView view;
  // The seat's open exam, read with the seat.
  std::optional<repo::OpenSessionClock> open_session;
};

// A learner's new sessions belong to the seat holder, on the signed-in device.
inline exam::SessionHolder session_holder(const LearnerAuth& learner) {
  return {learner.seat.username.value_or(""), learner.seat.full_name.value_or(""), learner.seat.id,
          learner.sign_in.machine};
}

}  // namespace zelto::server
