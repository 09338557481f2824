#pragma once
// The local reset's wipe of an account's rows.
// Thread contract: callable from any task; the `Db` must outlive the await.

#include "db/mod.h"

namespace zelto::repo {

namespace asio = boost::asio;

// One writer job and one transaction: remote exams, every setting but `apiEndpoint` and `theme`,
// seats, sessions, the usage log, activity lines and competitions are deleted together, or,
// when any statement fails, none of them. Packs and questions stay.
asio::awaitable<void> wipe_account_data(const db::Db& db);

}  // namespace zelto::repo
