#pragma once
// The embedded learner web app: a constant table of its files, generated when the program is
// built from the front-end's build output and sorted by path, and the router's fallback that
// serves them (a single-page app: unknown paths get the entry page).
// Thread contract: constant data and pure functions, safe from any thread.

#include <span>
#include <string_view>

#include "server/reply.h"

namespace zelto::assets {

struct LearnerAsset {
  std::string_view path;  // relative, "/"-separated, no leading "/"
  std::string_view data;  // the bytes as served
};

// Every file of the built web app, sorted by path in ascending byte order (generated).
std::span<const LearnerAsset> table();

// The file with exactly `path` (after every "\" is turned into "/"), case-sensitive.
const LearnerAsset* find_asset(std::string_view path);

// The fallback for any method: the named file, else the entry page, else a built-in page
// saying the app was not built in. Never fails.
server::Reply serve_asset(std::string_view target);

// The same over another sorted table (for tests).
const LearnerAsset* find_asset_in(std::span<const LearnerAsset> files, std::string_view path);
server::Reply serve_asset_from(std::span<const LearnerAsset> files, std::string_view target);

}  // namespace zelto::assets
