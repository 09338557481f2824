/*
 * Draws the code chosen by encode_optimally as one SVG path, scaling modules by a whole number so
 * that their edges fall on whole pixels.
 */
#include "commands/qr_svg.h"

#include <fmt/format.h>

#include <iterator>

#include "commands/qr_segments.h"

namespace zelto::commands {

std::string qr_svg(std::string_view text) {
  const auto symbol = encode_optimally(text, qrcodegen::QrCode::Ecc::MEDIUM);
  const int n = symbol.getSize();
  const int span = n + 2 * kQrQuietModules;
  // Division rounded up: a 21-module symbol spans 29 with its margins, so s is 248 / 29 = 8 and
  // the width is 232.
  const int s = (kQrMinPixels + span - 1) / span;
  const int w = s * span;

  std::string out;
  auto sink = std::back_inserter(out);
  fmt::format_to(sink, R"(<?xml version="1.0" standalone="yes"?>)");
  fmt::format_to(sink,
                 R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{0}" )"
                 R"(height="{0}" viewBox="0 0 {0} {0}" shape-rendering="crispEdges">)",
                 w);
  fmt::format_to(sink, R"(<rect x="0" y="0" width="{0}" height="{0}" fill="{1}"/>)", w, kQrLight);
  fmt::format_to(sink, R"(<path fill="{}" d=")", kQrDark);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (!symbol.getModule(c, r)) continue;
      const int x = (c + kQrQuietModules) * s;
      const int y = (r + kQrQuietModules) * s;
      // Each dark module is a closed square; the first corner at s = 8 gives M32 32h8v8H32V32.
      fmt::format_to(sink, "M{0} {1}h{2}v{2}H{0}V{1}", x, y, s);
    }
  }
  out += R"("/></svg>)";
  return out;
}

}  // namespace zelto::commands
