#pragma once
// The logging facade. Records have a level and a target (the module's name); a filter read from
// ZELTO_LOG decides which are written, ZELTO_LOG_STYLE whether lines are coloured. Lines go to
// standard error. Messages are short lower-case phrases and never hold a secret.
// Thread-safe: `enabled` is a lock-free read of the installed filter; writes are serialised.
// Installed filters live until the process ends, so logging stays valid during shutdown.

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

inline constexpr const char* kFilterVariable = "ZELTO_LOG";
inline constexpr const char* kStyleVariable = "ZELTO_LOG_STYLE";

// Reads ZELTO_LOG (absent: "info") and ZELTO_LOG_STYLE and installs the filter and the style.
// Call once at start; until then every target logs at info and above, coloured on a terminal.
void init_from_env();

// Parses `spec` as ZELTO_LOG would be and installs it; invalid parts are reported on standard
// error and left out. For start-up and tests.
void install_filter(std::string_view spec);

bool enabled(Level level, std::string_view target);
// Writes the record when the filter lets it through (message pattern included).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> format,
          Args&&... args) {
  if (enabled(level, target))
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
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
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  emit(Level::Trace, target, f, std::forward<Args>(a)...);
}

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string target;
  std::string message;
};

// While alive, receives a copy of every record written (after filtering), besides standard
// error. For tests. Thread-safe; must outlive no thread that is still logging into it.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> records() const;
  // Each record as "LEVEL target: message".
  std::vector<std::string> lines() const;

 private:
  friend void write(Level level, std::string_view target, std::string_view message);
  void add(Record record);

  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace zelto::log
