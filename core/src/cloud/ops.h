#pragma once
// One function per operation of the online service: it builds the variables, sends the
// operation's text on the client the operation needs (normal 60 s or long 240 s) and decodes
// the root field. Each fails exactly as graphql_request does and adds no text of its own.
// Thread contract: blocking calls on a CloudClient made for this one operation.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/cloud.h"
#include "cloud/operation_texts.h"
#include "cloud/records.h"

namespace zelto::cloud {

// One seat being given; className and seatCode are left out of the object when absent.
struct SeatAssignInput {
  std::string seat_id;
  std::string full_name;
  std::string username;
  std::optional<std::string> class_name;
  std::optional<std::string> seat_code;
};

// The variables object of each operation (keys in ascending byte order).
nlohmann::json seat_assign_value(const SeatAssignInput& seat);
nlohmann::json centre_input(const std::string& name, const std::string& state, const std::string& phone);

// Sends `op` with `variables` on the client the operation uses and decodes its root field as T.
template <class T>
T send(const CloudClient& client, Operation op, const nlohmann::json& variables) {
  return graphql_request<T>(client, operation_text(op), variables, uses_long_client(op));
}

Auth login(const CloudClient& client, const std::string& username, const std::string& password);
// `input` is the front-end's RegisterInput, sent unchanged.
Auth register_account(const CloudClient& client, const nlohmann::json& input);
// The answer is not looked at; success false is no failure.
nlohmann::json request_password_reset(const CloudClient& client, const std::string& email);
CorrectionsDto get_exam_corrections(const CloudClient& client, const std::string& remote_exam_id);
// `input` is the DesktopCheckInInput the check-in built.
CheckInDto send_check_in(const CloudClient& client, const nlohmann::json& input);
std::vector<PackInfoDto> get_catalogue(const CloudClient& client, const std::string& device_id);
PackDto get_pack(const CloudClient& client, const std::string& device_id, const std::string& pack_id);
// Nothing when the account has no centre.
std::optional<CentreDto> get_centre(const CloudClient& client);
CentreDto create_centre(const CloudClient& client, const std::string& name, const std::string& state,
                        const std::string& phone);
CentreDto update_centre(const CloudClient& client, const std::string& name, const std::string& state,
                        const std::string& phone);
bool centre_stop(const CloudClient& client, const std::string& device_id);
bool personal_stop(const CloudClient& client, const std::string& device_id);
std::vector<SeatDto> assign_seats(const CloudClient& client, const std::string& device_id,
                                  const std::vector<SeatAssignInput>& rows);
UsernameCheckDto username_check(const CloudClient& client, const std::string& username);
// An absent requested name or reason is sent as null.
ChangeRequestDto seat_change_request(const CloudClient& client, const std::string& seat_id, const std::string& kind,
                                     const std::optional<std::string>& requested_name,
                                     const std::optional<std::string>& reason);
SeatDto seat_website_password(const CloudClient& client, const std::string& seat_id);

}  // namespace zelto::cloud
