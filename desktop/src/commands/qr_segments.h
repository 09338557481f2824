#pragma once
// The optimal split of a text into QR segments (numeric, alphanumeric, byte) for a version, as
// the QR standard's annex on minimising the bit stream describes: a shortest-path search over
// the modes, character by character. The encoder library offers only one mode per text.
// Thread contract: pure functions.

#include <qrcodegen/qrcodegen.hpp>

#include <string_view>
#include <vector>

namespace zelto::commands {

// The segments with the fewest bits for a symbol of `version`; the empty text gives none.
// Character-count fields change width at versions 10 and 27, so one split serves a whole range.
std::vector<qrcodegen::QrSegment> optimal_segments(std::string_view text, int version);

// The smallest symbol at `ecc` for the text split optimally; throws qrcodegen::data_too_long
// when no version holds it.
qrcodegen::QrCode encode_optimally(std::string_view text, qrcodegen::QrCode::Ecc ecc);

}  // namespace zelto::commands
