#include "commands/qr_segments.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zelto::commands {

namespace {

using qrcodegen::QrSegment;

enum Mode : std::size_t { kByte, kAlphanumeric, kNumeric, kModes };

const std::array<const QrSegment::Mode*, kModes> kQrModes = {
    &QrSegment::Mode::BYTE, &QrSegment::Mode::ALPHANUMERIC, &QrSegment::Mode::NUMERIC};

constexpr std::string_view kAlphanumericSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

bool fits(Mode mode, char c) {
  switch (mode) {
    case kByte:
      return true;
    case kAlphanumeric:
      return kAlphanumericSet.find(c) != std::string_view::npos;
    default:
      return c >= '0' && c <= '9';
  }
}

// Costs are in sixths of a bit, so that a digit (10 bits per 3) and an alphanumeric character
// (11 bits per 2) are whole numbers.
constexpr std::array<int, kModes> kCharCost = {8 * 6, 33, 20};

// The mode of every character along a cheapest split: for each character and mode, the
// cheapest stream that ends in a segment of that mode, and the mode of the character before.
std::vector<Mode> character_modes(std::string_view text, int version) {
  std::array<int, kModes> head{};
  for (std::size_t m = 0; m < kModes; ++m) head[m] = (4 + kQrModes[m]->numCharCountBits(version)) * 6;
  std::vector<std::array<std::optional<Mode>, kModes>> from(text.size());
  std::array<int, kModes> cost = head;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::array<int, kModes> next{};
    for (std::size_t m = 0; m < kModes; ++m) {
      if (!fits(static_cast<Mode>(m), text[i])) continue;
      next[m] = cost[m] + kCharCost[m];
      from[i][m] = static_cast<Mode>(m);
    }
    // Ending a segment here (padded to a whole bit) and opening one of another mode.
    const auto ended = next;
    const auto ended_from = from[i];
    for (std::size_t to = 0; to < kModes; ++to) {
      for (std::size_t m = 0; m < kModes; ++m) {
        if (!ended_from[m]) continue;
        const int switched = (ended[m] + 5) / 6 * 6 + head[to];
        if (!from[i][to] || switched < next[to]) {
          next[to] = switched;
          from[i][to] = static_cast<Mode>(m);
        }
      }
    }
    cost = next;
  }
  std::vector<Mode> modes(text.size());
  if (text.empty()) return modes;
  std::optional<Mode> mode;
  for (std::size_t m = 0; m < kModes; ++m) {
    if (from.back()[m] && (!mode || cost[m] < cost[*mode])) mode = static_cast<Mode>(m);
  }
  for (std::size_t i = text.size(); i-- > 0;) {
    mode = from[i][*mode];
    modes[i] = *mode;
  }
  return modes;
}

QrSegment make_segment(Mode mode, std::string_view run) {
  const std::string text(run);
  switch (mode) {
    case kByte:
      return QrSegment::makeBytes(std::vector<std::uint8_t>(run.begin(), run.end()));
    case kAlphanumeric:
      return QrSegment::makeAlphanumeric(text.c_str());
    default:
      return QrSegment::makeNumeric(text.c_str());
  }
}

}  // namespace

std::vector<QrSegment> optimal_segments(std::string_view text, int version) {
  const auto modes = character_modes(text, version);
  std::vector<QrSegment> segments;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    if (i < text.size() && modes[i] == modes[start]) continue;
    segments.push_back(make_segment(modes[start], text.substr(start, i - start)));
    start = i;
  }
  return segments;
}

qrcodegen::QrCode encode_optimally(std::string_view text, qrcodegen::QrCode::Ecc ecc) {
  // The version ranges over which the character-count fields keep their widths.
  constexpr std::array<std::pair<int, int>, 3> kRanges = {{{1, 9}, {10, 26}, {27, 40}}};
  const auto encode_in = [&](const std::pair<int, int>& range) {
    // No boost of the level: the symbol stays at the asked level even when a higher one fits.
    return qrcodegen::QrCode::encodeSegments(optimal_segments(text, range.first), ecc,
                                             range.first, range.second, -1, false);
  };
  for (std::size_t r = 0; r + 1 < kRanges.size(); ++r) {
    try {
      return encode_in(kRanges[r]);
    } catch (const qrcodegen::data_too_long&) {
      // Too long for this range: the next one has wider count fields.
    }
  }
  return encode_in(kRanges.back());
}

}  // namespace zelto::commands
