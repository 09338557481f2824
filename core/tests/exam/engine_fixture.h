#pragma once
// The exam engine over a real store: a migrated store in a temporary folder, an App with test
// keys, a manual clock and scripted random bytes, and packs sealed into the store the way a
// download seals them. The sealing and the desktop's start also serve tests of a whole core.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/record.h"
#include "crypto.h"
#include "db/repo.h"
#include "db/repo_fixture.h"
#include "exam/exam.h"
#include "exam/fixtures.h"
#include "packs/content.h"
#include "test_clock.h"
#include "test_keys.h"
#include "usage.h"
#include "util/clock.h"
#include "util/random.h"
#include "util/time.h"

namespace zelto::exam::testing {

using zelto::testing::TempDir;
using zelto::testing::test_key;

// A long, fixed, well-mixed byte script, so ids differ and shuffles are repeatable.
inline std::vector<std::uint8_t> byte_script(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// The questions as the download stores them: a fresh pack key sealed with the data key, each
// body sealed with the pack key. `key_sealed` replaces the sealed key when given.
inline repo::PackContents sealed_pack(const crypto::Keys& keys, ExamKind exam,
                                      const std::string& subject,
                                      const std::vector<packs::OpenQuestion>& questions,
                                      std::optional<db::Blob> key_sealed = std::nullopt) {
  const auto pack_key = test_key(static_cast<std::uint8_t>(0x40 + subject.size()));
  repo::PackContents pack;
  pack.id = packs::pack_id(exam, subject);
  pack.exam = std::string(json_text(exam));
  pack.subject = subject;
  pack.version = "1";
  pack.years = "2019";
  pack.key_sealed = key_sealed ? *key_sealed : crypto::seal(keys.data_key(), pack_key.bytes());
  pack.downloaded_at = "2026-01-01T00:00:00+00:00";
  pack.question_count = static_cast<std::int64_t>(questions.size());
  for (const auto& q : questions) {
    repo::QuestionRow row;
    row.id = q.id;
    row.pack_id = pack.id;
    row.subject = q.subject;
    row.exam_type = std::string(json_text(exam));
    row.exam_year = q.year;
    row.kind = q.kind;
    row.is_ai = q.is_ai;
    const auto body = packs::write_body({q.text, q.options, q.answer, q.explanation, q.image_url});
    row.body = crypto::seal(
        pack_key, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    pack.questions.push_back(std::move(row));
  }
  return pack;
}

// The desktop's JAMB exam of the questions' one subject, started for the stored account after
// their pack is sealed into the store.
inline boost::asio::awaitable<SessionView> start_desktop_jamb(
    App& app, std::string subject, std::vector<packs::OpenQuestion> questions) {
  auto pack = sealed_pack(app.keys, ExamKind::Jamb, subject, questions);
  co_await repo::store_pack(app.db, std::move(pack));
  ExamConfig config;
  config.exam = ExamKind::Jamb;
  config.subjects.push_back(std::move(subject));
  co_return co_await start_desktop_exam(app, std::move(config));
}

// The clock and random source sit in a base placed before the store's, so they outlive the
// runtime: a task still running when a test ends never reaches them after they are gone.
struct EngineSources {
  util::ManualClock clock{zelto::testing::test_start()};
  util::ScriptedRandom random{byte_script(1 << 20)};
};

class EngineTest : protected EngineSources, public zelto::testing::RepoTest {
 protected:
  std::shared_ptr<App> app_ptr = std::make_shared<App>(
      db, "machine", dir.path(), "test", zelto::testing::test_keys(1, 2), 0, clock, random);
  App& app = *app_ptr;

  // The error text of `task`, or "no error".
  template <class T>
  std::string error_of(boost::asio::awaitable<T> task) {
    try {
      runtime.run_sync(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  void store_pack(ExamKind exam, const std::string& subject,
                  const std::vector<packs::OpenQuestion>& questions,
                  std::optional<db::Blob> key_sealed = std::nullopt) {
    run(repo::store_pack(app.db, sealed_pack(app.keys, exam, subject, questions, key_sealed)));
  }

  // A JAMB pack of `count` objective questions with ids "{prefix}{n}".
  void store_jamb(const std::string& subject, int count, const std::string& prefix) {
    store_pack(ExamKind::Jamb, subject,
               make_questions(subject, {{.year = "2019", .count = count}}, prefix));
  }

  static ExamConfig jamb(std::vector<std::string> subjects, std::string surface = "learn") {
    ExamConfig config;
    config.surface = std::move(surface);
    config.exam = ExamKind::Jamb;
    config.subjects = std::move(subjects);
    return config;
  }

  static SessionHolder learner(const std::string& seat) {
    return SessionHolder{"user-" + seat, "Learner " + seat, seat, "Chrome at 10.0.0.2"};
  }

  SessionView start_learner(const std::string& seat,
                            std::vector<std::string> subjects = {"Biology"}) {
    StartReq request;
    request.exam = ExamKind::Jamb;
    request.subjects = std::move(subjects);
    return run(start_learner_exam(app, request, learner(seat)));
  }

  repo::SessionRow row(const std::string& id) {
    auto found = run(repo::get_session(app.db, id));
    if (!found) throw std::runtime_error("no session " + id);
    return *found;
  }

  std::vector<usage::UsageRow> events() { return run(usage::unacked(app.db, 1000)); }

  std::vector<repo::ActivityRow> activity() { return run(repo::recent_activity(app.db, 100)); }

  void advance(std::chrono::nanoseconds by) { clock.advance(by); }
};

}  // namespace zelto::exam::testing
