/*
 * Holds the constant table that ties each API path to its handler, guard and optional body
 * decoder, and lends it out as a span for a `Router` to compile.
 */
#include "server/routes.h"

#include "exam/requests.h"
#include "learner/handlers.h"
#include "server/exam_handlers.h"
#include "server/info.h"

namespace zelto::server {
namespace {

using http::verb;

// The first row that fits wins, so a fixed path must stand before a parameter pattern of the same
// method and length that would also fit it. Rows with `OwnSession` need a parameter named ":id",
// the one that guard checks. A row without a decoder ignores any body sent.
const Route kRoutes[] = {
    {verb::get, "/api/health", get_health, Guard::None},
    {verb::post, "/api/sign-in", learner::sign_in, Guard::Centre, json_body<learner::SignInReq>},
    {verb::post, "/api/sign-out", learner::sign_out, Guard::Bearer},
    {verb::get, "/api/me", get_me, Guard::Learner},
    {verb::get, "/api/catalogue", get_catalogue, Guard::Learner},
    {verb::get, "/api/session", get_current_session, Guard::Learner},
    {verb::post, "/api/sessions", post_session, Guard::Learner, json_body<exam::StartReq>},
    {verb::get, "/api/sessions/:id", get_session, Guard::OwnSession},
    {verb::get, "/api/sessions/:id/q/:qid", get_question, Guard::OwnSession},
    {verb::post, "/api/sessions/:id/answer", post_answer, Guard::OwnSession,
     json_body<exam::AnswerReq>},
    {verb::post, "/api/sessions/:id/goto", post_goto, Guard::OwnSession, json_body<exam::GotoReq>},
    {verb::post, "/api/sessions/:id/submit", post_submit, Guard::OwnSession},
    {verb::get, "/api/results", get_results, Guard::Learner},
    {verb::get, "/api/results/:id", get_result, Guard::OwnSession},
    {verb::post, "/api/heartbeat", post_heartbeat, Guard::Learner},
    {verb::get, "/api/competitions", get_competitions, Guard::Learner},
    {verb::post, "/api/competitions/:id/start", post_competition_start, Guard::Learner},
};

}  // namespace

std::span<const Route> learner_routes() { return kRoutes; }

}  // namespace zelto::server
