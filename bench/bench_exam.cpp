// The exam engine's costs. Headline: a cold opening of a 5,000-question pack against its limit,
// the same ChaCha20-Poly1305 opens and body parses of the same bodies in a plain loop; prints
// "ratio pack_open_vs_limit R". Also, without a goal: a warm draw of a four-subject JAMB paper,
// the view of a 180-question session, the marking of a 180-question paper and the writing and
// reading of its stored result, and its submission with the reply.

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/record.h"
#include "bench_app.h"
#include "bench_support.h"
#include "crypto.h"
#include "db/repo.h"
#include "exam/exam.h"
#include "exam/mark.h"
#include "packs/packs.h"
#include "state.h"
#include "util/async.h"

namespace {

using namespace zelto;
using Clock = std::chrono::steady_clock;
using bench::median;

constexpr int kPackQuestions = 5000;
constexpr int kOtherPackQuestions = 2000;
// Odd, so median picks the fifth of nine sorted rounds rather than leaning to one side.
constexpr int kRounds = 9;
constexpr int kWarmIterations = 200;
constexpr int kSubmitRounds = 21;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const bench::BenchFolder folder;
  const std::filesystem::path& dir = folder.path();
  {
    util::Runtime rt;
    auto app = bench::open_app(dir, rt);
    const std::string english = "English Language";
    bench::store_pack(rt, *app, english, kPackQuestions, 0x30);
    const std::string pack_id = packs::pack_id(exam::ExamKind::Jamb, english);

    // The limit's inputs: the same sealed bodies, read once, and the pack key.
    const auto rows = rt.run_sync(repo::pack_questions(app->db, pack_id));
    const auto pack_key = bench::key_of(0x30);

    std::vector<double> open_ms, limit_ms;
    std::size_t opened = 0, parsed = 0;
    for (int round = 0; round < kRounds; ++round) {
      state::forget_open_pack(app->live, pack_id);
      auto start = Clock::now();
      auto pack = rt.run_sync(packs::open_questions(*app, pack_id));
      open_ms.push_back(ms_since(start));
      opened = pack->questions.size();

      start = Clock::now();
      parsed = 0;
      for (const auto& row : rows) {
        auto body = crypto::open(pack_key, row.body);
        if (!body) continue;
        auto read = packs::read_body(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        if (read) ++parsed;
      }
      limit_ms.push_back(ms_since(start));
    }
    if (opened != parsed) std::fprintf(stderr, "opened %zu but parsed %zu\n", opened, parsed);
    const double open = median(open_ms), limit = median(limit_ms);
    std::printf("pack_open_%d_ms %.2f\n", kPackQuestions, open);
    std::printf("limit_open_and_parse_%d_ms %.2f\n", kPackQuestions, limit);
    // The open reads the rows and opens their bodies in four slices on the blocking pool, the
    // limit on one thread: the ratio follows how many cores the machine has free, so the line
    // says how busy it was.
    std::printf("ratio pack_open_vs_limit %.3f (medians of %d rounds; load average %s)\n",
                open / limit, kRounds, bench::load_average().c_str());

    // A four-subject JAMB paper from warm packs: 60 + 3 × 40 = 180 questions.
    for (auto [subject, fill] :
         {std::pair{"Biology", 0x31}, {"Chemistry", 0x32}, {"Physics", 0x33}}) {
      bench::store_pack(rt, *app, subject, kOtherPackQuestions, static_cast<std::uint8_t>(fill));
    }
    exam::ExamConfig config;
    config.surface = "learn";
    config.exam = exam::ExamKind::Jamb;
    config.subjects = {"Biology", english, "Chemistry", "Physics"};
    auto paper = rt.run_sync(exam::draw_questions(*app, config));
    auto start = Clock::now();
    for (int i = 0; i < kWarmIterations; ++i)
      paper = rt.run_sync(exam::draw_questions(*app, config));
    std::printf("draw_jamb_4_subjects_warm_us %.1f\n", ms_since(start) * 1000 / kWarmIterations);

    exam::SessionHolder holder{"bench", "Bench Learner", "seat-1", std::nullopt};
    auto view = rt.run_sync(exam::start_session(*app, config, paper, "learn", holder));
    for (std::size_t i = 0; i < paper.questions.size(); i += 2) {
      rt.run_sync(exam::record_answer(*app, view.id, paper.questions[i]->id,
                                      static_cast<std::int64_t>(i % 4), std::nullopt,
                                      std::nullopt));
    }
    const auto row = *rt.run_sync(repo::get_session(app->db, view.id));
    start = Clock::now();
    std::size_t written = 0;
    for (int i = 0; i < kWarmIterations; ++i) {
      written += exam::write_session_view(rt.run_sync(exam::session_view(*app, row))).size();
    }
    std::printf("session_view_%zu_questions_us %.1f (json %zu bytes)\n", view.questions.size(),
                ms_since(start) * 1000 / kWarmIterations, written / kWarmIterations);

    const auto answers = exam::parse_answers(row.answers_json);
    start = Clock::now();
    std::int64_t total = 0;
    for (int i = 0; i < kWarmIterations; ++i) {
      total += exam::mark(config.exam, paper.questions, answers, {}).total;
    }
    std::printf("mark_%zu_questions_us %.1f (total %lld)\n", paper.questions.size(),
                ms_since(start) * 1000 / kWarmIterations,
                static_cast<long long>(total / kWarmIterations));

    const auto result = exam::mark(config.exam, paper.questions, answers, {});
    start = Clock::now();
    std::size_t result_bytes = 0;
    for (int i = 0; i < kWarmIterations; ++i) result_bytes += exam::write_result(result).size();
    std::printf("write_result_%zu_questions_us %.1f (json %zu bytes)\n", paper.questions.size(),
                ms_since(start) * 1000 / kWarmIterations, result_bytes / kWarmIterations);
    const auto result_text = exam::write_result(result);
    start = Clock::now();
    for (int i = 0; i < kWarmIterations; ++i) total += exam::read_result(result_text).total;
    std::printf("read_result_%zu_questions_us %.1f\n", paper.questions.size(),
                ms_since(start) * 1000 / kWarmIterations);

    // A submission end to end on an idle store, its reply written as the learner API sends it.
    std::vector<double> submit_us;
    std::size_t reply_bytes = 0;
    for (int round = 0; round < kSubmitRounds; ++round) {
      const auto open = rt.run_sync(exam::start_session(*app, config, paper, "learn", holder));
      for (std::size_t i = 0; i < paper.questions.size(); i += 2) {
        rt.run_sync(exam::record_answer(*app, open.id, paper.questions[i]->id,
                                        static_cast<std::int64_t>(i % 4), std::nullopt,
                                        std::nullopt));
      }
      start = Clock::now();
      const auto done = rt.run_sync(exam::submit_session(*app, open.id, false));
      reply_bytes = exam::write_session_view(done).size();
      submit_us.push_back(ms_since(start) * 1000);
    }
    std::printf("submit_%zu_questions_us %.1f (reply %zu bytes)\n", paper.questions.size(),
                median(submit_us), reply_bytes);
  }
  return 0;
}
