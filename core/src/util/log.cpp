/*
 * Filters log messages by level, target and text, then prints the accepted ones to stderr and
 * hands copies to any registered capture sinks. A write first consults the current filter through
 * an atomic pointer, without locking, and takes the shared output mutex only once the message has
 * passed. Installing a filter swaps that pointer, so it can happen while other threads log. Before
 * the first installation, messages up to info level pass for every target.
 */
#include "util/log.h"

#include <date/date.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "util/log_filter.h"

// spdlog supplies the stderr sink: terminal detection for the "auto" style and per-level colour
// codes around the level word. The layout and the target filter are ours.

namespace zelto::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error:
      return spdlog::level::err;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Info:
      return spdlog::level::info;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Off:
      break;
  }
  return spdlog::level::off;
}

// Turns the level back for the formatter, which sees only spdlog's message. A spdlog level with no
// counterpart here, such as critical, becomes Off.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
      return Level::Error;
    case spdlog::level::warn:
      return Level::Warn;
    case spdlog::level::info:
      return Level::Info;
    case spdlog::level::debug:
      return Level::Debug;
    case spdlog::level::trace:
      return Level::Trace;
    default:
      return Level::Off;
  }
}

// "[2026-12-26T06:02:09Z INFO  zelto_core::db] applied migration 0001_init"
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // Rounding down to whole seconds keeps the date library from printing fractional digits.
    const auto stamp = date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(msg.time));
    const std::string_view level = level_name(from_spdlog(msg.level));
    fmt::format_to(std::back_inserter(dest), "[{} ", stamp);
    // The sink colours the bytes between these two offsets, so they are taken right around the
    // level word, leaving brackets and padding uncoloured.
    msg.color_range_start = dest.size();
    fmt::format_to(std::back_inserter(dest), "{}", level);
    msg.color_range_end = dest.size();
    // Pads the level to five columns with an empty string of the missing width: INFO gets 5 - 4 =
    // 1 space, ERROR none. The subtraction is unsigned, so a level name longer than five letters
    // would wrap.
    fmt::format_to(std::back_inserter(dest), "{:{}} {}] {}\n", "", 5 - level.size(),
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                   std::string_view(msg.payload.data(), msg.payload.size()));
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>();
  }
};

using StderrSink = spdlog::sinks::ansicolor_stderr_sink_st;

spdlog::color_mode to_color_mode(Style style) {
  switch (style) {
    case Style::Always:
      return spdlog::color_mode::always;
    case Style::Never:
      return spdlog::color_mode::never;
    case Style::Auto:
      break;
  }
  return spdlog::color_mode::automatic;
}

// Everything behind the writes. Never destroyed, so threads still logging while the process ends
// find it intact.
struct Output {
  // Guards all the members below. The sink is spdlog's single-threaded kind and does no locking of
  // its own.
  std::mutex mutex;
  StderrSink sink{spdlog::color_mode::automatic};
  std::vector<CaptureSink*> captures;
  // Old filters are kept because readers use the raw pointer without a lock; freeing a replaced
  // one could pull it from under a running check.
  std::vector<std::unique_ptr<const Filter>> filters;  // every filter ever installed

  Output() { sink.set_formatter(std::make_unique<LineFormatter>()); }
};

Output& output() {
  static Output* const instance = new Output;
  return *instance;
}

// Null until a filter is installed: then the default, info for every target, applies.
std::atomic<const Filter*> g_filter{nullptr};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "OFF";
}

void install_filter(std::string_view spec) {
  std::vector<std::string> warnings;
  auto filter = std::make_unique<const Filter>(Filter::parse(spec, warnings));
  Output& out = output();
  const std::lock_guard lock(out.mutex);
  // Printed under the output lock so that warnings do not mix with log lines from other threads.
  for (const auto& w : warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  // The release store pairs with the acquire loads in enabled() and write(): a thread that sees
  // the new pointer also sees the fully built filter.
  g_filter.store(filter.get(), std::memory_order_release);
  out.filters.push_back(std::move(filter));
}

void init_from_env() {
  const char* spec = std::getenv(kFilterVariable);
  install_filter(spec ? spec : "info");
  const char* style = std::getenv(kStyleVariable);
  Output& out = output();
  // Locked only after install_filter() has returned, because that function takes the same
  // non-recursive mutex.
  const std::lock_guard lock(out.mutex);
  out.sink.set_color_mode(to_color_mode(parse_style(style ? style : "")));
}

bool enabled(Level level, std::string_view target) {
  const Filter* filter = g_filter.load(std::memory_order_acquire);
  // The comparison relies on more severe levels having smaller values. Off is excluded by name, as
  // it is not a level to log at.
  if (!filter) return level != Level::Off && level <= Level::Info;
  return filter->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  if (const Filter* filter = g_filter.load(std::memory_order_acquire);
      filter && !filter->matches(message)) {
    return;
  }
  // Holds views of the target and message, not copies. That is enough because the sink formats and
  // writes before log() returns.
  const spdlog::details::log_msg msg(std::chrono::system_clock::now(), spdlog::source_loc{},
                                     spdlog::string_view_t(target.data(), target.size()),
                                     to_spdlog(level),
                                     spdlog::string_view_t(message.data(), message.size()));
  Output& out = output();
  const std::lock_guard lock(out.mutex);
  out.sink.log(msg);
  // Captures receive only what passed the filter. Each add() takes the capture's own mutex while
  // the output mutex is held, so code holding a capture's mutex must not log.
  for (CaptureSink* capture : out.captures) {
    capture->add(Record{level, std::string(target), std::string(message)});
  }
}

CaptureSink::CaptureSink() {
  Output& out = output();
  const std::lock_guard lock(out.mutex);
  out.captures.push_back(this);
}

// Waits for any write in progress, so no thread can still be adding to this object once it has
// been unregistered.
CaptureSink::~CaptureSink() {
  Output& out = output();
  const std::lock_guard lock(out.mutex);
  out.captures.erase(std::find(out.captures.begin(), out.captures.end(), this));
}

void CaptureSink::add(Record record) {
  const std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<Record> CaptureSink::records() const {
  const std::lock_guard lock(mutex_);
  return records_;
}

std::vector<std::string> CaptureSink::lines() const {
  std::vector<std::string> lines;
  // Works on the copy from records(), so formatting runs without the lock and other threads can
  // keep adding. A line reads "INFO target: message", with no time or padding.
  for (const auto& r : records()) {
    lines.push_back(fmt::format("{} {}: {}", level_name(r.level), r.target, r.message));
  }
  return lines;
}

}  // namespace zelto::log
