#pragma once
// The desktop's admin lock: a local 4-digit PIN (Argon2id hash in the setting `adminPinHash`),
// the lock switch (`lockOn`), locking at once and unlocking with the wrong-PIN lock-out.
// Thread contract: any runtime task; the App's `unlocked` flag is a relaxed atomic, and two
// unlocks at once may read the same wrong-PIN count. The App must outlive the await.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "app/record.h"

namespace zelto::commands {

namespace asio = boost::asio;

inline constexpr std::string_view kPinIsFourDigits = "The PIN is 4 digits.";
inline constexpr std::string_view kSetPinFirst = "Set a PIN first.";

// "Too many wrong PINs. Try again in 5 minutes."
std::string admin_lock_out_text();

asio::awaitable<void> set_admin_pin(App& app, std::string pin);
asio::awaitable<void> set_lock_on(App& app, bool on);
void lock_app(App& app);
// True once unlocked; false after a wrong PIN below the limit; the lock-out text at the limit
// and while a lock-out lasts.
asio::awaitable<bool> unlock_app(App& app, std::string pin);

}  // namespace zelto::commands
