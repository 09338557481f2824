#pragma once
// What the learner server's guard yields for a signed-in learner: the bearer token, the live
// sign-in it found (its lastSeen already refreshed), the seat's row and its learner-facing view.
// Plain values copied out of the live state and the store; safe to move between tasks.

#include <string>

#include "db/repo_seats.h"
#include "exam.h"
#include "seat_view.h"
#include "state.h"

namespace zelto::server {

struct LearnerAuth {
  std::string token;
  state::LiveSignIn sign_in;
  repo::SeatRow seat;
  learner::SeatView view;
};

// A learner's new sessions belong to the seat holder as signed in, on the signed-in device.
inline exam::SessionHolder session_holder(const LearnerAuth& learner) {
  return {learner.sign_in.username, learner.sign_in.full_name, learner.seat.id,
          learner.sign_in.machine};
}

}  // namespace zelto::server
