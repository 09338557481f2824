#pragma once
// The join address as a QR code drawn in SVG: error-correction level M, the smallest version
// that holds the text, a 4-module quiet zone, at least 220 pixels wide, one path of squares.
// Thread contract: a pure function.

#include <string>
#include <string_view>

namespace zelto::commands {

inline constexpr std::string_view kQrDark = "#222D3F";
inline constexpr std::string_view kQrLight = "#ffffff";
inline constexpr int kQrQuietModules = 4;
inline constexpr int kQrMinPixels = 220;

// Throws the encoder's error when the text does not fit in any version.
std::string qr_svg(std::string_view text);

}  // namespace zelto::commands
