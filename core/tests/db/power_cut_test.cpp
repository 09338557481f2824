// Power cuts under a writing classroom: learners save answers, submit and start again, and a
// check-in acknowledges the usage log, all through the real writer, over a disk model that loses
// what was not synced. After every cut the store must open whole, with everything whose caller
// was answered before the cut, whether the cut came during a commit or a checkpoint.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/power_cut_vfs.h"
#include "exam/engine_fixture.h"
#include "exam/events.h"
#include "exam/view.h"

namespace zelto::db {
namespace {

namespace asio = boost::asio;
using exam::testing::byte_script;
using exam::testing::make_questions;
using exam::testing::sealed_pack;
using testing::PowerCutVfs;
using testing::wait_for;

constexpr int kLearners = 8;
constexpr int kCuts = 40;

// One learner's work as acknowledged before the cut, and what was in flight when it came.
struct Learner {
  std::string seat;
  std::string session;  // the current session, once its start was answered
  std::map<std::string, std::int64_t> answers;
  std::optional<std::pair<std::string, std::int64_t>> answer_in_flight;
  bool submit_in_flight = false;
  std::vector<std::string> started;
  std::vector<std::string> submitted;
  std::vector<std::string> questions;
};

class PowerCut : public ::testing::Test {
 protected:
  // First, so it outlives every connection.
  PowerCutVfs vfs;
  testing::TempDir dir;
  util::ManualClock clock;
  util::ScriptedRandom random{byte_script(1 << 22)};
  util::Runtime runtime{4, 4};
  std::shared_ptr<App> app;
  std::vector<Learner> learners;
  std::int64_t acked_up_to = 0;
  std::string failure;

  ~PowerCut() override { close(); }

  void open() {
    // A log of a thousand pages: every other round lasts until a checkpoint, and one after a
    // full-sized log would make each of those rounds many times longer.
    app = std::make_shared<App>(open_store(dir.file("zelto.db"), runtime.blocking(), 1000),
                                "machine", dir.path(), "test", zelto::testing::test_keys(1, 2), 0,
                                clock, random);
  }
  void close() {
    app.reset();
    // The writer thread closes its connection on its own once the store handle is gone.
    ASSERT_TRUE(wait_for([&] { return vfs.open_files() == 0; }));
  }

  asio::awaitable<void> learn(Learner& l, unsigned seed) {
    std::mt19937 pick(seed);
    try {
      while (!vfs.cut()) {
        if (l.session.empty()) {
          exam::StartReq request;
          request.subjects = {"Biology"};
          exam::SessionHolder holder{"user-" + l.seat, "Learner " + l.seat, l.seat, "phone"};
          const auto view = co_await exam::start_learner_exam(*app, request, holder);
          if (vfs.cut()) break;
          l.session = view.id;
          l.started.push_back(view.id);
          l.answers.clear();
          l.questions.clear();
          for (const auto& q : view.questions) l.questions.push_back(q.id);
        } else if (pick() % 16 == 0) {
          l.submit_in_flight = true;
          co_await exam::submit_session(*app, l.session, false);
          if (vfs.cut()) break;
          l.submit_in_flight = false;
          l.submitted.push_back(l.session);
          l.session.clear();
        } else {
          const std::string q = l.questions[pick() % l.questions.size()];
          const std::int64_t option = pick() % 4;
          l.answer_in_flight.emplace(q, option);
          co_await exam::record_answer(*app, l.session, q, option, std::nullopt, std::nullopt);
          if (vfs.cut()) break;
          l.answer_in_flight.reset();
          l.answers[q] = option;
        }
      }
    } catch (const std::exception& e) {
      if (!vfs.cut()) failure = std::string("before the cut: ") + e.what();
    }
  }

  static asio::awaitable<void> counted(asio::awaitable<void> task, std::atomic<int>& running) {
    co_await std::move(task);
    --running;
  }

  // The check-in's acknowledgement of what it uploaded.
  asio::awaitable<void> check_in() {
    try {
      while (!vfs.cut()) {
        const auto rows = co_await usage::unacked(app->db, 1000);
        if (rows.empty()) continue;
        co_await usage::ack(app->db, rows.back().seq);
        if (vfs.cut()) break;
        acked_up_to = std::max(acked_up_to, rows.back().seq);
      }
    } catch (const std::exception& e) {
      if (!vfs.cut()) failure = std::string("check-in before the cut: ") + e.what();
    }
  }

  // What the reopened store lacks of what was answered; empty when nothing.
  std::vector<std::string> missing() {
    std::vector<std::string> lost;
    auto count = [&](std::string sql, std::vector<std::string> args) {
      return runtime.run_sync(read(app->db, [sql, args](Connection& c) {
        auto s = c.prepare(sql);
        for (std::size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
        s.step();
        return s.int64(0);
      }));
    };
    const std::string event =
        "SELECT count(*) FROM UsageLog WHERE kind = ?1 AND data LIKE '%\"session\":\"' || ?2 || "
        "'\"%'";
    for (auto& l : learners) {
      for (const auto& id : l.started) {
        if (count(event, {"session_start", id}) != 1) lost.push_back("start event of " + id);
      }
      for (const auto& id : l.submitted) {
        const auto row = runtime.run_sync(repo::get_session(app->db, id));
        if (!row || row->status != "submitted") lost.push_back("submission of " + id);
        const std::string kind(exam::submit_event_kind(false));
        if (count(event, {kind, id}) != 1) lost.push_back("submit event of " + id);
      }
      if (l.session.empty()) continue;
      const auto row = runtime.run_sync(repo::get_session(app->db, l.session));
      if (!row) {
        lost.push_back("session " + l.session);
        continue;
      }
      const auto stored = exam::parse_answers(row->answers_json);
      const auto& late = l.answer_in_flight;
      for (const auto& [q, option] : l.answers) {
        // The save in flight at the cut may have landed.
        const auto found = stored.find(q);
        if (found == stored.end() || (found->second != option &&
                                      !(late && late->first == q && late->second == found->second)))
          lost.push_back("answer " + q + " of " + l.session);
      }
      // What the reopened store shows stays: a save that landed is now the one to keep.
      if (late) {
        const auto found = stored.find(late->first);
        if (found != stored.end() && found->second == late->second)
          l.answers[late->first] = late->second;
      }
    }
    if (acked_up_to > 0 && (count("SELECT count(*) FROM UsageLog WHERE seq <= ?1 AND acked = 0",
                                  {std::to_string(acked_up_to)}) != 0 ||
                            count("SELECT count(*) FROM UsageLog WHERE seq >= ?1",
                                  {std::to_string(acked_up_to)}) == 0))
      lost.push_back("acknowledgement up to " + std::to_string(acked_up_to));
    return lost;
  }

  // Runs the classroom through `kCuts` power cuts, keeping each unsynced write with probability
  // `keep`; after each one reopens the store and checks it. Returns what was found lost, and
  // stops at the first cut that lost anything.
  std::vector<std::string> run_cuts(double keep, bool writer_syncs_at_commit) {
    std::mt19937_64 chance(keep > 0 ? 17 : 5);
    open();
    runtime.run_sync(repo::store_pack(
        app->db, sealed_pack(app->keys, exam::ExamKind::Jamb, "Biology",
                             make_questions("Biology", {{.year = "2019", .count = 60}}))));
    for (int i = 0; i < kLearners; ++i) learners.push_back(Learner{"seat-" + std::to_string(i)});
    std::vector<std::string> lost;
    for (int cut = 0; cut < kCuts && failure.empty() && lost.empty(); ++cut) {
      if (!writer_syncs_at_commit)
        runtime.run_sync(
            write(app->db, [](Connection& c) { c.exec("PRAGMA synchronous = NORMAL"); }));
      std::atomic<int> running{kLearners + 1};
      for (auto& l : learners) {
        // A submission left unanswered may or may not have finished the session: start anew.
        if (l.submit_in_flight) l.session.clear();
        l.submit_in_flight = false;
        l.answer_in_flight.reset();
        runtime.spawn(counted(learn(l, static_cast<unsigned>(chance())), running));
      }
      runtime.spawn(counted(check_in(), running));
      // Every other round runs until the middle of a checkpoint, which comes only after a
      // thousand pages of log: the copy into the store file is cut before its sync.
      if (cut % 2 == 0) {
        vfs.cut_after(std::uniform_int_distribution<std::uint64_t>(1, 400)(chance));
      } else {
        vfs.cut_after(std::uniform_int_distribution<std::uint64_t>(1, 100)(chance),
                      PowerCutVfs::Counted::StoreFile);
      }
      EXPECT_TRUE(wait_for([&] { return running == 0; }));
      close();
      vfs.restore(keep, chance);
      open();
      const auto check = runtime.run_sync(read(app->db, [](Connection& c) {
        auto s = c.prepare("PRAGMA integrity_check");
        s.step();
        return s.text(0);
      }));
      EXPECT_EQ(check, "ok") << "after cut " << cut;
      for (auto& what : missing()) lost.push_back("cut " + std::to_string(cut) + ": " + what);
    }
    if (lost.empty()) {
      EXPECT_EQ(failure, "");
      // The cuts came while work was being answered, not before any.
      std::size_t answers = 0, submissions = 0;
      for (const auto& l : learners) {
        answers += l.answers.size();
        submissions += l.submitted.size();
      }
      EXPECT_GT(answers, 0u);
      EXPECT_GT(submissions, 0u);
      EXPECT_GT(acked_up_to, 0);
    }
    return lost;
  }
};

TEST_F(PowerCut, NothingAnsweredIsLostWhenEveryUnsyncedWriteIsDropped) {
  EXPECT_EQ(run_cuts(0, true), std::vector<std::string>{});
}

TEST_F(PowerCut, NothingAnsweredIsLostWhenARandomPartOfThemReachesTheDisk) {
  EXPECT_EQ(run_cuts(0.5, true), std::vector<std::string>{});
}

// The model bites: a writer that does not sync at commit loses answered work at a cut.
TEST_F(PowerCut, AWriterThatDoesNotSyncAtCommitLosesAnsweredWork) {
  EXPECT_NE(run_cuts(0, false), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelto::db
