#pragma once
// The program's icon as a PNG file, generated at build time from icons/zelto-desktop.svg.

#include <span>

namespace zelto::shell {

std::span<const char> window_icon_png();

}  // namespace zelto::shell
