/*
 * Binds the cloud record types to the JSON reader and writer. The decoders only name a target type
 * and leave the checking to the json helpers, so the field lists in the header decide what is
 * accepted. Two mappers then cut a received student or centre down to the smaller record kept as a
 * setting, and the serializers turn those into text. Nothing here holds state.
 */
#include "cloud/records.h"

namespace zelto::cloud {

StudentDto deserialize_student_dto(const nlohmann::json& value) { return json::from_value<StudentDto>(value); }
Auth deserialize_auth(const nlohmann::json& value) { return json::from_value<Auth>(value); }
CentreDto deserialize_centre_dto(const nlohmann::json& value) { return json::from_value<CentreDto>(value); }
SeatDto deserialize_seat_dto(const nlohmann::json& value) { return json::from_value<SeatDto>(value); }
std::vector<SeatDto> deserialize_seats(const nlohmann::json& value) {
  return json::from_value<std::vector<SeatDto>>(value);
}
std::optional<DeviceViewDto> deserialize_device_view(const nlohmann::json& value) {
  return json::from_value<std::optional<DeviceViewDto>>(value);
}
ChangeRequestDto deserialize_change_request(const nlohmann::json& value) {
  return json::from_value<ChangeRequestDto>(value);
}
UsernameCheckDto deserialize_username_check(const nlohmann::json& value) {
  return json::from_value<UsernameCheckDto>(value);
}
std::vector<PackInfoDto> deserialize_pack_infos(const nlohmann::json& value) {
  return json::from_value<std::vector<PackInfoDto>>(value);
}
PackDto deserialize_pack_dto(const nlohmann::json& value) { return json::from_value<PackDto>(value); }
CorrectionsDto deserialize_corrections_dto(const nlohmann::json& value) {
  return json::from_value<CorrectionsDto>(value);
}
CheckInDto deserialize_check_in(const nlohmann::json& value) { return json::from_value<CheckInDto>(value); }

exam::ExamKind exam_kind_variant(std::string_view text) { return json::variant_from_text<exam::ExamKind>(text); }

Me parse_me(std::string_view text) { return json::from_text<Me>(text); }
std::string serialize_me(const Me& me) { return json::to_text(me); }
std::string serialize_centre_stored(const CentreStored& centre) { return json::to_text(centre); }

// Filled by position, so the order must follow Me's declaration; two string fields swapped by
// mistake would still compile.
Me me_from_student(const StudentDto& student) {
  return Me{student.id, student.user_name, student.first_name, student.last_name, student.email};
}

// Drops the seats and created_at, and keeps only the id of the device view.
CentreStored centre_stored_from_dto(const CentreDto& centre) {
  std::optional<std::string> device_id;
  // Without this check a centre that has no device would dereference an empty optional.
  if (centre.device) device_id = centre.device->device_id;
  return CentreStored{centre.id,    centre.name,      centre.state, centre.phone, centre.owner_username,
                      centre.paused_at, std::move(device_id)};
}

}  // namespace zelto::cloud
