#pragma once
// The usage-event data and the activity line written when a session starts or ends.
// Pure functions; safe from any thread.

#include <string>
#include <string_view>

#include "exam/config.h"
#include "exam/mark.h"

namespace zelto::exam {

// {"competition","exam","session","subjects","year"}, compact, keys in ascending order.
std::string start_event_data(const ExamConfig& config, std::string_view session_id);

// "session_auto_submit" for an automatic end, else "session_submit".
std::string_view submit_event_kind(bool automatic) noexcept;
// {"outOf","session","total"}, compact, keys in ascending order.
std::string submit_event_data(std::string_view session_id, const ResultView& result);

// "{name} finished {label} ({total} of {outOf})." — the label names the competition when the
// session was an attempt at one, else the exam kind.
std::string finished_line(std::string_view name, const ExamConfig& config,
                          const ResultView& result);

}  // namespace zelto::exam
