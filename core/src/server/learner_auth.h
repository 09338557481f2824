#pragma once
// What the learner guards hand to a handler.
// Thread contract: plain values (copies; nothing here refers back into the App).

#include <string>

#include "exam.h"
#include "seat_view.h"
#include "state.h"

namespace zelto::server {

// The signed-in learner of a request that passed server::require_learner.
struct LearnerAuth {
  state::LiveSignIn sign_in;  // copy of the live entry, lastSeen already this request's time
  learner::SeatView seat;
  std::string username;   // the seat row's, "" when it has none
  std::string full_name;  // likewise
  std::string seat_id;
};

// The owner of a session that passed server::load_own_session.
struct SessionOwner {
  std::string seat_id;
  std::string username;
  std::string full_name;
};

// A learner's new sessions belong to the seat holder, on the signed-in device.
inline exam::SessionHolder session_holder(const LearnerAuth& learner) {
  return {learner.username, learner.full_name, learner.seat_id, learner.sign_in.machine};
}

}  // namespace zelto::server
