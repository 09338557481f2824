#pragma once
// Steps shared by the exam engine's source files. Same contracts as exam.h.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "app/record.h"
#include "db/repo_sessions.h"
#include "exam/view.h"

namespace zelto::exam::detail {

// The session row; throws "Exam not found." when there is none.
boost::asio::awaitable<repo::SessionRow> require_session(App& app, std::string session_id);

// The row's columns as the pure view takes them, borrowed from the row.
SessionFacts facts_of(const repo::SessionRow& row);

}  // namespace zelto::exam::detail
