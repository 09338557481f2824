#pragma once
// The desktop's read-only exam pages: what can be practised here and the finished exams.
// Thread contract: any runtime task, any number at once; the App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/record.h"
#include "exam/history.h"

namespace zelto::commands {

namespace asio = boost::asio;

// {"aiExamYear","subjects","years"}, as the learner catalogue builds it, in every mode.
asio::awaitable<nlohmann::json> exam_catalogue(App& app);
// The newest 200 finished exams of surface "me", with the online account's own results.
asio::awaitable<std::vector<exam::PastResult>> past_results(App& app);

}  // namespace zelto::commands
