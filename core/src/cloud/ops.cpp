/*
 * Turns typed arguments into GraphQL variables and sends them through the shared send template,
 * which picks the document and the client from the operation and decodes the answer as the
 * requested type. The keys written here must equal the variable names declared in that operation's
 * document. Nothing is checked or caught on the way, so values go out as given and failures pass
 * straight to the caller.
 */
#include "cloud/ops.h"

namespace zelto::cloud {
namespace {

// Keeps the key present with an explicit null, unlike seat_assign_value, which drops absent fields
// altogether.
nlohmann::json optional_text(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json seat_assign_value(const SeatAssignInput& seat) {
  nlohmann::json out = {{"seatId", seat.seat_id}, {"fullName", seat.full_name}, {"username", seat.username}};
  if (seat.class_name) out["className"] = *seat.class_name;
  if (seat.seat_code) out["seatCode"] = *seat.seat_code;
  return out;
}

nlohmann::json centre_input(const std::string& name, const std::string& state, const std::string& phone) {
  // nlohmann turns a braced list into an object when each item is a pair that starts with a
  // string; otherwise it makes an array.
  return {{"name", name}, {"state", state}, {"phone", phone}};
}

Auth login(const CloudClient& client, const std::string& username, const std::string& password) {
  return send<Auth>(client, Operation::DesktopLogin, {{"u", username}, {"p", password}});
}

Auth register_account(const CloudClient& client, const nlohmann::json& input) {
  return send<Auth>(client, Operation::Register, {{"i", input}});
}

nlohmann::json request_password_reset(const CloudClient& client, const std::string& email) {
  return send<nlohmann::json>(client, Operation::RequestPasswordReset, {{"e", email}});
}

CorrectionsDto get_exam_corrections(const CloudClient& client, const std::string& remote_exam_id) {
  return send<CorrectionsDto>(client, Operation::GetExamCorrections, {{"s", remote_exam_id}});
}

CheckInDto send_check_in(const CloudClient& client, const nlohmann::json& input) {
  return send<CheckInDto>(client, Operation::DesktopCheckIn, {{"i", input}});
}

std::vector<PackInfoDto> get_catalogue(const CloudClient& client, const std::string& device_id) {
  // Both pairs of braces are needed: {{"d", id}} is an object with one entry, while {"d", id}
  // would be an array of two strings.
  return send<std::vector<PackInfoDto>>(client, Operation::DesktopCatalogue, {{"d", device_id}});
}

PackDto get_pack(const CloudClient& client, const std::string& device_id, const std::string& pack_id) {
  return send<PackDto>(client, Operation::DesktopPack, {{"d", device_id}, {"p", pack_id}});
}

std::optional<CentreDto> get_centre(const CloudClient& client) {
  // This document declares no variables. An explicit empty object is passed because a
  // default-constructed json would be null.
  return send<std::optional<CentreDto>>(client, Operation::DesktopCentre, nlohmann::json::object());
}

CentreDto create_centre(const CloudClient& client, const std::string& name, const std::string& state,
                        const std::string& phone) {
  return send<CentreDto>(client, Operation::DesktopCentreCreate, {{"i", centre_input(name, state, phone)}});
}

CentreDto update_centre(const CloudClient& client, const std::string& name, const std::string& state,
                        const std::string& phone) {
  return send<CentreDto>(client, Operation::DesktopCentreUpdate, {{"i", centre_input(name, state, phone)}});
}

bool centre_stop(const CloudClient& client, const std::string& device_id) {
  // The document selects no fields under this root field, so the answer is decoded directly as a
  // bool.
  return send<bool>(client, Operation::DesktopCentreStop, {{"d", device_id}});
}

bool personal_stop(const CloudClient& client, const std::string& device_id) {
  return send<bool>(client, Operation::DesktopPersonalStop, {{"d", device_id}});
}

std::vector<SeatDto> assign_seats(const CloudClient& client, const std::string& device_id,
                                  const std::vector<SeatAssignInput>& rows) {
  // Starting from an explicit array makes empty `rows` go out as [], where a default json would be
  // null and the document declares $r as non-null. The order of the rows is kept.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : rows) list.push_back(seat_assign_value(row));
  return send<std::vector<SeatDto>>(client, Operation::DesktopSeatsAssign, {{"d", device_id}, {"r", std::move(list)}});
}

UsernameCheckDto username_check(const CloudClient& client, const std::string& username) {
  return send<UsernameCheckDto>(client, Operation::DesktopUsernameCheck, {{"u", username}});
}

ChangeRequestDto seat_change_request(const CloudClient& client, const std::string& seat_id, const std::string& kind,
                                     const std::optional<std::string>& requested_name,
                                     const std::optional<std::string>& reason) {
  // The document declares $n and $r without "!", so null is allowed for them, while $s and $k must
  // hold a string.
  const nlohmann::json variables = {
      {"s", seat_id}, {"k", kind}, {"n", optional_text(requested_name)}, {"r", optional_text(reason)}};
  return send<ChangeRequestDto>(client, Operation::DesktopSeatChangeRequest, variables);
}

SeatDto seat_website_password(const CloudClient& client, const std::string& seat_id) {
  // The answer is a whole seat, with the same selection as assign_seats, and websitePassword is
  // one of its fields.
  return send<SeatDto>(client, Operation::DesktopSeatWebsitePassword, {{"s", seat_id}});
}

}  // namespace zelto::cloud
