/*
 * Builds the JSON texts and the activity line that describe a session's start and end. The JSON
 * objects keep their keys sorted, so the order of the assignments does not affect the output.
 */
#include "exam/events.h"

#include <nlohmann/json.hpp>

#include "util/json.h"

namespace zelto::exam {

std::string start_event_data(const ExamConfig& config, std::string_view session_id) {
  nlohmann::json data = nlohmann::json::object();
  // A missing competition is written as null, so the key is present either way; the year below
  // works the same.
  data["competition"] = config.competition_id ? nlohmann::json(*config.competition_id) : nullptr;
  data["exam"] = json_text(config.exam);
  data["session"] = session_id;
  data["subjects"] = config.subjects;
  data["year"] = config.year ? nlohmann::json(*config.year) : nullptr;
  return json::dump(data);
}

std::string_view submit_event_kind(bool automatic) noexcept {
  return automatic ? "session_auto_submit" : "session_submit";
}

std::string submit_event_data(std::string_view session_id, const ResultView& result) {
  nlohmann::json data = nlohmann::json::object();
  data["outOf"] = result.out_of;
  data["session"] = session_id;
  data["total"] = result.total;
  return json::dump(data);
}

std::string finished_line(std::string_view name, const ExamConfig& config,
                          const ResultView& result) {
  // The competition's name decides the label, not its id: a configuration with an id but no name
  // shows the exam kind.
  const std::string label = config.competition_name
                                ? "the competition " + *config.competition_name
                                : std::string(display_name(config.exam));
  return std::string(name) + " finished " + label + " (" + std::to_string(result.total) +
         " of " + std::to_string(result.out_of) + ").";
}

}  // namespace zelto::exam
