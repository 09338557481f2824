#pragma once
// The desktop's seat records: the slip shown and printed for a learner after seats are given
// out or a PIN is reset, and one row of a request naming seats' new holders.
// Thread contract: plain values.

#include <optional>
#include <string>

#include "seat_view.h"
#include "util/json.h"

namespace zelto::app {

struct SeatSlip {
  learner::SeatView seat;
  std::string pin;  // in clear, shown once
  std::optional<std::string> website_password;
  std::optional<std::string> note;
};
ZELTO_JSON_RECORD(SeatSlip, seat, pin, (website_password, json::key("websitePassword")), note)

// Read with json::from_text / json::from_value; other members are ignored, a missing required
// member or a repeated one fails the read.
struct NewOwner {
  std::string seat_id;
  std::string full_name;
  std::string username;
  std::optional<std::string> class_name;
  std::optional<std::string> seat_code;
};
ZELTO_JSON_RECORD(NewOwner, (seat_id, json::key("seatId")), (full_name, json::key("fullName")),
                  username, (class_name, json::key("className")),
                  (seat_code, json::key("seatCode")))

}  // namespace zelto::app
