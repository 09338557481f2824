#pragma once
// A finished exam's view with its corrections: a session of this computer from its stored,
// marked result; a result the personal account wrote elsewhere from its RemoteExam row, with the
// corrections asked of the online service (never stored) when online and signed in.
// Thread contract: result_with_corrections runs on any runtime task; store reads on the read
// pool, the request on the blocking pool; no lock is held across a wait. The rest are pure.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "app/record.h"
#include "cloud/records.h"
#include "exam/history.h"
#include "exam/mark.h"
#include "exam/view.h"

namespace zelto::exam {

namespace asio = boost::asio;

// One Correction per corrected question, in order: options cleaned, blank texts as nothing,
// letters read by option_index, the status from the answer, the kind and the score.
std::vector<Correction> corrections_from_server(const std::vector<cloud::CorrectionDto>& questions);

std::vector<SubjectScore> clone_subject_scores(const std::vector<PastSubject>& subjects);
std::vector<std::string> subject_names(const std::vector<PastSubject>& subjects);

// The view of a remote result without corrections (correctionsNeedInternet true); durationSec is
// minutes × 60, saturating.
SessionView remote_session_view(const RemoteExam& exam, const AccountNames& account);

// The view of exam `id`: a local session's as the exam engine shows it, its corrections' pictures
// made local; else the stored remote result's, with the service's corrections when the online
// flag is set and a token held (a failed fetch is logged and leaves correctionsNeedInternet true).
// Fails with "Exam not found." when neither exists, or with the store's or reader's error.
asio::awaitable<SessionView> result_with_corrections(App& app, std::string id);

}  // namespace zelto::exam
