// Result details with the corrections of this computer or of the online service.
#include "exam/corrections.h"

#include "app/app.h"
#include "cloud/ops.h"
#include "db/repo.h"
#include "exam/exam.h"
#include "exam/steps.h"
#include "packs/content.h"
#include "util/async.h"
#include "util/log.h"
#include "util/saturating.h"
#include "util/text.h"

namespace zelto::exam {

namespace {

bool blank(const std::optional<std::string>& text) { return !text || util::trim(*text).empty(); }

// The text comes back untrimmed: " x " keeps its spaces, while one that trims to nothing becomes
// nullopt.
std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  return blank(text) ? std::nullopt : text;
}

Correction correction_from_server(const cloud::CorrectionDto& dto) {
  // Every type other than exactly "theory" takes the objective path below.
  const bool theory = dto.question_type == "theory";
  const std::string user_text = dto.user_answer.value_or("");
  const bool answered = !util::trim(user_text).empty();
  Correction c{
      .question_id = dto.id,
      .subject = dto.exam_subject,
      .kind = theory ? "theory" : "obj",
      .text = dto.question,
      .options = {},
      .image_url = unless_blank(dto.image_url),
      .answer = std::nullopt,
      .explanation = std::nullopt,
      .user_answer = std::nullopt,
      .typed = std::nullopt,
      .status = {},
      .score = dto.score,
      .reason = unless_blank(dto.reason),
  };
  for (const auto& option : dto.options) c.options.push_back(packs::clean_option(option));
  if (theory) {
    // A theory question has no option to point at, so answer stays empty and the service's correct
    // answer is shown as the explanation; its own explanation is used only when that is blank.
    c.explanation = blank(dto.correct_answer) ? unless_blank(dto.explanation) : dto.correct_answer;
    // Set even when nothing was written, so a theory correction carries an empty string here,
    // while an objective one leaves typed as nothing.
    c.typed = user_text;
    // The order matters: a blank answer is "unanswered" even if it carries a score, and an answer
    // without a score is "waiting" whatever is_correct says.
    c.status = !answered ? "unanswered" : !dto.score ? "waiting" : dto.is_correct ? "correct" : "marked";
  } else {
    if (dto.correct_answer) c.answer = option_index(*dto.correct_answer);
    // Skipped for a blank answer, so option_index is never asked to read one and user_answer stays
    // nothing.
    if (answered) c.user_answer = option_index(user_text);
    c.explanation = unless_blank(dto.explanation);
    c.status = !answered ? "unanswered" : dto.is_correct ? "correct" : "incorrect";
  }
  return c;
}

// The remote result's corrections, or nothing after logging why they could not be fetched.
asio::awaitable<std::optional<std::vector<Correction>>> fetch_corrections(App& app, const std::string& id) {
  // The conversion sits inside the try as well, so a reply that fails to convert is logged like a
  // failed request and the caller still has a result to show.
  try {
    auto client = co_await app::cloud_client(app);
    // The closure owns the client and its own copy of the id, because it runs on the blocking pool
    // and must not lean on the caller's reference.
    auto fetch = [client = std::move(client), id] { return cloud::get_exam_corrections(client, id); };
    const auto answer = co_await util::blocking(app.db.blocking, std::move(fetch));
    co_return corrections_from_server(answer.questions);
  } catch (const std::exception& e) {
    // A CloudError's text is its message alone.
    log::warn(log::target::kExam, "corrections for {}: {}", id, e.what());
  }
  co_return std::nullopt;
}

}  // namespace

std::vector<Correction> corrections_from_server(const std::vector<cloud::CorrectionDto>& questions) {
  std::vector<Correction> out;
  out.reserve(questions.size());
  for (const auto& dto : questions) out.push_back(correction_from_server(dto));
  return out;
}

std::vector<SubjectScore> clone_subject_scores(const std::vector<PastSubject>& subjects) {
  std::vector<SubjectScore> out;
  out.reserve(subjects.size());
  // The braces fill SubjectScore by position, so this order must follow its field order.
  for (const auto& s : subjects) out.push_back({s.name, s.right, s.total, s.score});
  return out;
}

std::vector<std::string> subject_names(const std::vector<PastSubject>& subjects) {
  std::vector<std::string> out;
  out.reserve(subjects.size());
  for (const auto& s : subjects) out.push_back(s.name);
  return out;
}

// The configuration is rebuilt from the result: with_theory is true only while theory answers are
// pending, so an exam with theory_pending 0 reads false.
SessionView remote_session_view(const RemoteExam& exam, const AccountNames& account) {
  ResultView result{
      .by_subject = clone_subject_scores(exam.subjects),
      .total = exam.total,
      .out_of = exam.out_of,
      .correct = exam.correct,
      .wrong = exam.wrong,
      .unanswered = exam.unanswered,
      .theory_pending = exam.theory_pending,
      .corrections = {},
  };
  // The exam's single time serves as both start and submission, so their difference is not the
  // time taken. The duration is the allotted minutes: 40 gives 2400 seconds.
  return SessionView{
      .id = exam.id,
      .config = ExamConfig{.surface = "me",
                           .exam = exam.exam,
                           .subjects = subject_names(exam.subjects),
                           .year = exam.year,
                           .with_theory = exam.theory_pending > 0,
                           .competition_id = std::nullopt,
                           .competition_name = std::nullopt},
      .questions = {},
      .answers = {},
      .typed = {},
      .current = 0,
      .started_at = exam.at,
      // Minutes come from the service: the product saturates instead of wrapping.
      .duration_sec = util::saturating_mul(exam.minutes, 60),
      .remaining_sec = 0,
      .status = "submitted",
      .submitted_at = exam.at,
      .result = std::move(result),
      .display_name = account.display_name,
      .username = account.username,
      .seat_id = std::nullopt,
      .corrections_need_internet = true,
  };
}

asio::awaitable<SessionView> result_with_corrections(App& app, std::string id) {
  // The local store is asked first, so a session held here never reaches the network or the
  // account lookup.
  const auto row = co_await repo::get_session(app.db, id);
  if (row) {
    auto view = co_await session_view(app, *row);
    // A session without a result goes back as it is, with no corrections whose pictures need
    // resolving.
    if (view.result) {
      for (auto& c : view.result->corrections) c.image_url = packs::image_url(app.pictures_dir, c.image_url);
    }
    co_return view;
  }
  const auto text = co_await repo::get_remote_exam(app.db, id);
  if (!text) throw Error(std::string(kExamNotFound));
  const RemoteExam exam = parse_remote_exam(*text);
  const auto account = co_await signed_in_account(app);
  auto view = remote_session_view(exam, account);
  // Relaxed order is enough since the flag guards no other data: a stale true costs one failed
  // fetch, a stale false leaves the corrections out of this view.
  if (app.online.load(std::memory_order_relaxed) && app::is_signed_in(app)) {
    auto fetched = co_await fetch_corrections(app, exam.id);
    // Tests whether the fetch succeeded, not whether it found anything: an empty list still clears
    // the flag.
    if (fetched) {
      view.result->corrections = std::move(*fetched);
      view.corrections_need_internet = false;
    }
  }
  co_return view;
}

}  // namespace zelto::exam
