#pragma once
// What the learner guards hand to a handler: for a signed-in learner the bearer token, the live
// sign-in it found (its lastSeen already refreshed), and what the store held of the seat: its
// row, its learner-facing view and the clock of its open exam.
// Thread contract: values copied out of the live state, and the store's facts shared read-only
// with the read connection that kept them; nothing here refers back into the App, so they move
// freely between tasks.

#include <memory>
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
  // Always holds the seat's row; never changed once read.
  std::shared_ptr<const repo::LearnerFacts> facts;

  const repo::SeatRow& seat() const { return *facts->seat; }
  // Made on demand: most requests never show the seat.
  learner::SeatView view() const {
    return learner::seat_view(seat(), facts->practice ? &*facts->practice : nullptr);
  }
  // The seat's open exam, read with the seat.
  const std::optional<repo::OpenSessionClock>& open_session() const { return facts->open_session; }
};

// A learner's new sessions belong to the seat holder, on the signed-in device.
inline exam::SessionHolder session_holder(const LearnerAuth& learner) {
  const auto& seat = learner.seat();
  return {seat.username.value_or(""), seat.full_name.value_or(""), seat.id,
          learner.sign_in.machine};
}

}  // namespace zelto::server
