#pragma once
// The GraphQL documents this program sends: one anonymous document per operation, each with a
// single root field, and the shared selection sets they embed. Pure functions of no state.

#include <array>
#include <string>
#include <string_view>

namespace zelto::cloud {

enum class Operation {
  DesktopLogin,
  Register,
  RequestPasswordReset,
  GetExamCorrections,
  DesktopCheckIn,
  DesktopCatalogue,
  DesktopPack,
  DesktopCentre,
  DesktopCentreCreate,
  DesktopCentreUpdate,
  DesktopCentreStop,
  DesktopPersonalStop,
  DesktopSeatsAssign,
  DesktopUsernameCheck,
  DesktopSeatChangeRequest,
  DesktopSeatWebsitePassword,
};

inline constexpr std::array kAllOperations = {
    Operation::DesktopLogin,        Operation::Register,
    Operation::RequestPasswordReset, Operation::GetExamCorrections,
    Operation::DesktopCheckIn,      Operation::DesktopCatalogue,
    Operation::DesktopPack,         Operation::DesktopCentre,
    Operation::DesktopCentreCreate, Operation::DesktopCentreUpdate,
    Operation::DesktopCentreStop,   Operation::DesktopPersonalStop,
    Operation::DesktopSeatsAssign,  Operation::DesktopUsernameCheck,
    Operation::DesktopSeatChangeRequest, Operation::DesktopSeatWebsitePassword,
};

// The root field's name, e.g. "desktopLogin".
std::string_view operation_name(Operation op);
// The full document text, selections substituted.
std::string operation_text(Operation op);
// Whether the operation goes on the long (240 s) client.
bool uses_long_client(Operation op);

std::string centre_selection();
std::string check_in_selection();

}  // namespace zelto::cloud
