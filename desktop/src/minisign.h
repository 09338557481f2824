#pragma once
// Minisign signatures of release packages: the public key in its key-file form and a signature
// file, both as the release manifest and the configuration carry them.
// Thread contract: stateless; safe from any thread.

#include <string>
#include <string_view>

namespace zelto::shell {

// Verifies `data` against `signature_file` (the text of a .minisig file) with the key of
// `public_key_file` (the text of a minisign public-key file). Checks the key id, the signature
// (plain or pre-hashed with BLAKE2b-512) and the trusted comment's global signature. Throws
// Error naming the first check that fails.
void verify_minisign(std::string_view data, std::string_view signature_file,
                     std::string_view public_key_file);

// Standard padded Base64, strictly; throws Error "{what} is not valid base64" otherwise.
std::string base64_decode(std::string_view text, std::string_view what);

}  // namespace zelto::shell
