#pragma once
// The seat commands: the seat list, giving seats to learners with new PINs, a seat's new PIN
// (and website password), the online username check and a name-spelling request.
// Thread contract: each body runs as its own command task and holds no lock across the online
// request; the store writes are separate writer jobs.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "cloud/ops.h"
#include "cloud/records.h"
#include "seat_slip.h"
#include "seat_view.h"

namespace zelto::commands {

namespace asio = boost::asio;

// Where a learner who chose their own website password can reset it.
inline constexpr std::string_view kStudentWebsiteHost = "zelto.ng";

// What the online service receives for one row: names trimmed, the username lower-cased, the
// seat code upper-cased (left out when blank), a class name kept as given unless it is blank.
cloud::SeatAssignInput seat_assign_input(const app::NewOwner& owner);

asio::awaitable<std::vector<learner::SeatView>> seats(App& app);
asio::awaitable<std::vector<app::SeatSlip>> assign_seats(App& app, std::vector<app::NewOwner> rows);
asio::awaitable<app::SeatSlip> reset_pin(App& app, std::string seat_id, bool website);
asio::awaitable<cloud::UsernameCheckDto> username_check(App& app, std::string username);
asio::awaitable<learner::SeatView> request_spelling(App& app, std::string seat_id,
                                                    std::string new_name,
                                                    std::optional<std::string> reason);

}  // namespace zelto::commands
