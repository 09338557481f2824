#pragma once
// The signed description of this computer that the check-in sends, and the computer's label.
// Thread contract: plain functions without shared state. device_name may run the hostname
// program, so it can take as long as that does.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "util/clock.h"

namespace zelto::cloud {

// The platform text the service receives; the Windows build says "windows".
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kUnnamedComputer = "This computer";

// The computer's name, or "This computer" when it has none (an empty name included).
std::string device_name(const crypto::HostSources& sources = {});

// {deviceId, publicKey, machineLabel, platform, appVersion, timestamp, signature}: the
// timestamp is read once from `clock`; the signature is Ed25519 over "{deviceId}|{timestamp}".
nlohmann::json device_input(const crypto::Keys& keys, std::string_view device_id, std::string_view machine_label,
                            std::string_view app_version, const util::Clock& clock = util::system_clock());

}  // namespace zelto::cloud
