#pragma once
// The logging facade. Records have a level and a target (the module's name); a filter read from
// ZELTO_LOG decides which are written, ZELTO_LOG_STYLE whether lines are coloured. Lines go to
// standard error. Messages are short lower-case phrases and never hold a secret.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zelto::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace target {
inline constexpr std::string_view kCore = "zelto_core";
inline constexpr std::string_view kApp = "zelto_core::app";
inline constexpr std::string_view kDb = "zelto_core::db";
inline constexpr std::string_view kExam = "zelto_core::exam";
inline constexpr std::string_view kMdns = "zelto_core::mdns";
inline constexpr std::string_view kPacks = "zelto_core::packs";
inline constexpr std::string_view kServer = "zelto_core::server";
inline constexpr std::string_view kSync = "zelto_core::sync";
inline constexpr std::string_view kTimekeeper = "zelto_core::timekeeper";
inline constexpr std::string_view kDesktop = "zelto_desktop_lib";
}  // namespace target

// Reads ZELTO_LOG and ZELTO_LOG_STYLE and installs the filter. Call once at start; until then
// every target logs at info and above.
void init_from_env();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Info, target, f, std::forward<Args>(a)...);
}

}  // namespace zelto::log
