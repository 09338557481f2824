/*
 * Checks logging in two stages: first the filter on its own, then the process-wide logger that
 * uses it. The LogFilter tests parse a spec string, count the warnings and ask which levels,
 * targets and messages pass. The Log fixture drives the logger through environment variables, and
 * a new value takes effect only when init_from_env is called after it is set. Output is read back
 * from a CaptureSink or from captured standard error.
 */
#include "util/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "util/log_filter.h"

namespace zelto::log {
namespace {

using testing::ElementsAre;

// One question put to a parsed filter: whether a record of this level and target is let through.
struct Check {
  Level level;
  std::string_view target;
  bool passes;
};

// A spec, the number of directives in it that must be reported as invalid, and the checks its
// filter must satisfy.
struct FilterCase {
  std::string spec;
  std::size_t warnings;
  std::vector<Check> checks;
};

constexpr auto kDb = target::kDb;
constexpr auto kExam = target::kExam;
constexpr auto kSync = target::kSync;
constexpr auto kCore = target::kCore;

// A valid directive for one target refuses even errors elsewhere, while a spec whose directives
// are all invalid falls back to errors for every target. Invalid parts do not spoil the rest:
// "info,a=b=c,=debug" gives two warnings, one for the second equals sign and one for the missing
// target, and info still applies.
TEST(LogFilter, ParsesDirectivesTable) {
  const FilterCase cases[] = {
      {"info",
       0,
       {{Level::Info, kDb, true}, {Level::Debug, kDb, false}, {Level::Error, "x", true}}},
      {"WARN", 0, {{Level::Warn, kCore, true}, {Level::Info, kCore, false}}},
      {"DeBuG", 0, {{Level::Debug, kExam, true}, {Level::Trace, kExam, false}}},
      {"off", 0, {{Level::Error, kCore, false}}},
      // A target alone: every level there, nothing elsewhere (no default was given).
      {"zelto_core::db",
       0,
       {{Level::Trace, kDb, true},
        {Level::Trace, "zelto_core::db::writer", true},
        {Level::Error, kExam, false},
        {Level::Error, kCore, false}}},
      {"warn,zelto_core::db=debug",
       0,
       {{Level::Debug, kDb, true},
        {Level::Trace, kDb, false},
        {Level::Debug, "zelto_core::db::writer", true},
        {Level::Warn, kExam, true},
        {Level::Info, kExam, false}}},
      // The longest matching target decides, whatever the order.
      {"zelto_core::sync=off,zelto_core=info",
       0,
       {{Level::Error, kSync, false},
        {Level::Info, kCore, true},
        {Level::Info, kDb, true},
        {Level::Debug, kDb, false},
        {Level::Error, "other", false}}},
      {"zelto_core::sync=", 0, {{Level::Trace, kSync, true}, {Level::Error, kExam, false}}},
      {"zelto_core=TrAcE", 0, {{Level::Trace, kExam, true}}},
      {"warn,debug", 0, {{Level::Debug, kDb, true}}},  // the later default wins
      {" info , ,zelto_core::db=trace ",
       0,
       {{Level::Trace, kDb, true}, {Level::Info, kSync, true}}},
      // No valid directive: only errors.
      {"", 0, {{Level::Error, kDb, true}, {Level::Warn, kDb, false}}},
      {"zelto_core=loud", 1, {{Level::Error, kCore, true}, {Level::Warn, kCore, false}}},
      {"info,a=b=c,=debug", 2, {{Level::Info, kDb, true}, {Level::Debug, kDb, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("spec \"" + c.spec + "\"");
    std::vector<std::string> warnings;
    const Filter filter = Filter::parse(c.spec, warnings);
    EXPECT_EQ(warnings.size(), c.warnings);
    for (const auto& check : c.checks) {
      EXPECT_EQ(filter.enabled(check.level, check.target), check.passes)
          << level_name(check.level) << " " << check.target;
    }
    // Off is a threshold for directives, not a level a record can pass with, so even a filter that
    // admits Trace must refuse it.
    EXPECT_FALSE(filter.enabled(Level::Off, kDb));
  }
}

// The first slash ends the directives and starts a pattern that is searched for within the
// message. Level and pattern are judged apart: with "info/migr.*0001" the message "opened store"
// fails matches while enabled still accepts Info. An invalid pattern costs one warning and then
// lets every message match.
TEST(LogFilter, MessagePatternAfterSlash) {
  const struct {
    std::string spec;
    std::size_t warnings;
    std::string message;
    bool matches;
    bool info_enabled;
  } cases[] = {
      {"info/migr.*0001", 0, "applied migration 0001_init", true, true},
      {"info/migr.*0001", 0, "opened store", false, true},
      {"/retry", 0, "sync retry in 5 s", true, false},  // no directive: errors only
      {"info/a/b", 0, "path a/b", true, true},          // later slashes belong to the pattern
      {"info/(", 1, "anything", true, true},            // a bad pattern is left out
      {"info", 0, "anything", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec + " ~ " + c.message);
    std::vector<std::string> warnings;
    const Filter filter = Filter::parse(c.spec, warnings);
    EXPECT_EQ(warnings.size(), c.warnings);
    EXPECT_EQ(filter.matches(c.message), c.matches);
    EXPECT_EQ(filter.enabled(Level::Info, kDb), c.info_enabled);
  }
}

// Level names are read without regard to case and an unknown one gives nullopt. Style names must
// match exactly, and anything else, such as "ALWAYS", becomes Auto.
TEST(LogFilter, LevelAndStyleNames) {
  EXPECT_EQ(parse_level("tRaCe"), Level::Trace);
  EXPECT_EQ(parse_level("OFF"), Level::Off);
  EXPECT_EQ(parse_level("warning"), std::nullopt);
  EXPECT_EQ(parse_level(""), std::nullopt);
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  EXPECT_EQ(parse_style("auto"), Style::Auto);
  EXPECT_EQ(parse_style("ALWAYS"), Style::Auto);
  EXPECT_EQ(parse_style(""), Style::Auto);
}

// Each test starts and ends with neither variable set.
class Log : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The variables must be unset before init_from_env reads them, or the logger would keep the
  // settings of the previous test. Running this on tear-down as well keeps them from reaching
  // tests outside the fixture.
  static void reset() {
    unsetenv(kFilterVariable);
    unsetenv(kStyleVariable);
    init_from_env();
  }
  // Each message is a single letter, so an expected line shows its level and a pattern can pick
  // out levels by message.
  static void write_every_level(std::string_view target) {
    error(target, "e");
    warn(target, "w");
    info(target, "i");
    debug(target, "d");
    trace(target, "t");
  }
};

TEST_F(Log, WithoutVariableInfoAndAboveAreWritten) {
  const CaptureSink capture;
  write_every_level(kDb);
  EXPECT_THAT(capture.lines(), ElementsAre("ERROR zelto_core::db: e", "WARN zelto_core::db: w",
                                           "INFO zelto_core::db: i"));
}

// A variable that is set takes the place of the info default instead of adding to it. With
// "zelto_core::db=debug/^[ed]$" the level admits e, w, i and d, then the pattern keeps only e and
// d.
TEST_F(Log, SetVariableReplacesTheDefault) {
  const struct {
    const char* value;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {"ERROR zelto_core::db: e"}},
      {"wArN", {"ERROR zelto_core::db: e", "WARN zelto_core::db: w"}},
      {"zelto_core::exam", {}},
      {"zelto_core::db=debug/^[ed]$", {"ERROR zelto_core::db: e", "DEBUG zelto_core::db: d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The last argument lets setenv overwrite the value left by the previous case.
    setenv(kFilterVariable, c.value, 1);
    init_from_env();
    // A new capture for each case keeps lines of earlier cases out of the comparison.
    const CaptureSink capture;
    write_every_level(kDb);
    EXPECT_EQ(capture.lines(), c.lines);
  }
}

TEST_F(Log, LineLayoutAndStyleOnStandardError) {
  setenv(kStyleVariable, "never", 1);
  init_from_env();
  testing::internal::CaptureStderr();
  info(kDb, "applied migration {}", "0001_init");
  warn(kSync, "retrying");
  const std::string plain = testing::internal::GetCapturedStderr();
  // The level name is padded to five characters, so INFO and WARN are followed by two spaces and
  // the targets line up. The pattern has to match the whole output, which also rules out colour
  // codes and extra lines.
  EXPECT_THAT(plain, testing::MatchesRegex(
                         "\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z INFO  "
                         "zelto_core::db\\] applied migration 0001_init\n"
                         "\\[[^ ]+Z WARN  zelto_core::sync\\] retrying\n"));

  setenv(kStyleVariable, "always", 1);
  init_from_env();
  testing::internal::CaptureStderr();
  info(kDb, "coloured");
  const std::string coloured = testing::internal::GetCapturedStderr();
  // The colour codes enclose the name alone and the padding follows the reset, so the columns stay
  // the same as in plain output.
  EXPECT_THAT(coloured, testing::HasSubstr("\x1b[32mINFO\x1b[m  zelto_core::db] coloured\n"));
}

// A bad directive is quoted in the warning and dropped, and the valid info beside it still takes
// effect.
TEST_F(Log, InvalidDirectiveWarnsOnStandardError) {
  testing::internal::CaptureStderr();
  install_filter("info,zelto_core=loud");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: ignoring invalid log directive \"zelto_core=loud\"\n");
  EXPECT_TRUE(enabled(Level::Info, kCore));
}

// Four threads write 50 records each to the sync target, which makes 200. The 200 records for the
// exam target fall under the "off" default and must appear in neither output.
TEST_F(Log, CaptureSeesEveryRecordFromManyThreads) {
  install_filter("off,zelto_core::sync=info");
  const CaptureSink capture;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        info(kSync, "round {} of {}", i, t);
        info(kExam, "filtered out");
      }
    });
  }
  // All writers must have finished before the output and the records are counted.
  for (auto& thread : threads) thread.join();
  const std::string written = testing::internal::GetCapturedStderr();
  // Standard error still receives the full 200 lines while a CaptureSink is active, so capturing
  // adds an output and does not replace one.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 200);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 200u);
  for (const auto& r : records) {
    EXPECT_EQ(r.level, Level::Info);
    EXPECT_EQ(r.target, kSync);
  }
}

}  // namespace
}  // namespace zelto::log
