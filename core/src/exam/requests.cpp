/*
 * Parses the exam request bodies through the strict JSON reader and turns a start body into the
 * configuration that a learner's session is drawn from and stored with.
 */
#include "exam/requests.h"

namespace zelto::exam {

StartReq read_start_req(std::string_view text) { return json::from_text<StartReq>(text); }

AnswerReq read_answer_req(std::string_view text) { return json::from_text<AnswerReq>(text); }

GotoReq read_goto_req(std::string_view text) { return json::from_text<GotoReq>(text); }

ExamConfig learner_config(const StartReq& request) {
  ExamConfig config;
  config.surface = "learn";
  config.exam = request.exam;
  config.subjects = request.subjects;
  config.year = request.year;
  // A JAMB start that sends withTheory true still gets false.
  config.with_theory = request.exam == ExamKind::Waec && request.with_theory;
  return config;
}

}  // namespace zelto::exam
