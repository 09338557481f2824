/*
 * Builds the signed description a check-in carries. The clock is read and formatted once, the
 * result is joined to the device id and signed, and that same text then goes out beside the
 * signature.
 */
#include "cloud/device.h"

#include "util/time.h"

namespace zelto::cloud {

std::string device_name(const crypto::HostSources& sources) {
  auto name = crypto::host_name(sources);
  if (!name || name->empty()) return std::string(kUnnamedComputer);
  return std::move(*name);
}

nlohmann::json device_input(const crypto::Keys& keys, std::string_view device_id, std::string_view machine_label,
                            std::string_view app_version, const util::Clock& clock) {
  const std::string timestamp = util::offset_time(clock.now());
  // The signed bytes must match the fields sent below: id "d1" at time T signs "d1|T". Formatting
  // the time again for the JSON could give a different T.
  std::string message(device_id);
  message += '|';
  message += timestamp;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  const crypto::Signature signature = keys.sign({bytes, message.size()});

  nlohmann::json out = nlohmann::json::object();
  out["deviceId"] = device_id;
  out["publicKey"] = crypto::base64_encode(keys.public_key());
  out["machineLabel"] = machine_label;
  out["platform"] = kPlatform;
  out["appVersion"] = app_version;
  out["timestamp"] = timestamp;
  out["signature"] = crypto::base64_encode(signature);
  return out;
}

}  // namespace zelto::cloud
