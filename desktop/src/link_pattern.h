#pragma once
// The link opener's rule: only mail, telephone and web addresses with something after the
// scheme are handed to the system's default handler.
// Thread contract: stateless; safe from any thread.

#include <string_view>

namespace zelto::shell {

bool link_allowed(std::string_view url);

// Throws Error "Scoped command argument at position 0 was found, but failed regex validation
// {pattern}" when the link is not allowed.
void check_link(std::string_view url);

}  // namespace zelto::shell
