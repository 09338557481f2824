#pragma once
// What the learner server's guard yields for a signed-in learner: the bearer token, the live
// sign-in it found (its lastSeen already refreshed), the seat's row and its learner-facing view.
// Plain values copied out of the live state and the store; safe to move between tasks.

#include <string>

#include "db/repo_seats.h"
#include "seat_view.h"
#include "state.h"

namespace zelto::server {

struct LearnerAuth {
  std::string token;
  state::LiveSignIn sign_in;
  repo::SeatRow seat;
  learner::SeatView view;
};

}  // namespace zelto::server
