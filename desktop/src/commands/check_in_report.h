#pragma once
// The JSON form of the check-in's report as the desktop commands answer it.
// Thread contract: a field table only.

#include "sync/sync.h"
#include "util/json.h"

namespace zelto::sync {

ZELTO_JSON_RECORD(CheckInReport, (results_sent, json::key("resultsSent")),
                  (theory_marked, json::key("theoryMarked")),
                  (seats_updated, json::key("seatsUpdated")),
                  (packs_with_updates, json::key("packsWithUpdates")))

}  // namespace zelto::sync
