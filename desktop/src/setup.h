#pragma once
// Program start-up: the data folder, opening the core into the Shell and the boot task that
// probes the online service and runs the automatic check-in when it is due.
// Thread contract: setup blocks its (window) thread on the runtime and must not run on a
// runtime thread; boot_task runs as a detached runtime task.
// Lifetime: the runtime and the credential store outlive the opened core.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/record.h"
#include "config.h"
#include "platform/credential_store.h"
#include "shell.h"
#include "util/async.h"

namespace zelto::shell {

// $XDG_DATA_HOME (when absolute, else ~/.local/share) joined with the identifier; "zelto" under
// the current directory when neither is known. Throws Error when the current directory cannot
// be read either.
std::filesystem::path data_folder();

// Opens the core in `data_dir`, stores it in `shell`, logs the ready line and spawns the boot
// task. Tests that drive the core themselves pass start_tasks false: no learner server,
// timekeeper or boot task. Throws Error "boot failed: {error with its causes}" and then leaves `shell` empty.
void setup(Shell& shell, util::Runtime& runtime, platform::CredentialStore& credentials,
           const std::filesystem::path& data_dir,
           std::uint16_t preferred_port = static_cast<std::uint16_t>(kServerPort),
           bool start_tasks = true);

// Probes the online service, then (when signed in) runs the automatic check-in if it is due.
asio::awaitable<void> boot_task(std::shared_ptr<App> app);

}  // namespace zelto::shell
