// Build step: turns the desktop front-end's build output into a generated source holding every
// file Brotli-compressed, sorted by path, and the page-security hashes of its script files.
// Usage: embed_window_assets {front-end folder} {fallback folder} {output .cpp}
// The fallback folder is embedded instead when the front-end folder has no index.html.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/assets/x.js"
  std::string bytes;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<File> collect(const fs::path& root) {
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.push_back(
        {"/" + fs::relative(entry.path(), root).generic_string(), read_file(entry.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.path < b.path; });
  return files;
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_window_assets {front-end} {fallback} {output.cpp}\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    fs::path root = argv[1];
    if (!fs::exists(root / "index.html")) root = argv[2];
    const auto files = collect(root);

    std::ostringstream out;
    out << "// Generated from " << root.generic_string() << "; do not edit.\n"
        << "#include \"window_assets.h\"\n\nnamespace zelto::shell {\n\nnamespace {\n\n";
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto packed = compress(files[i].bytes);
      out << "const unsigned char kData" << i << "[] = {";
      for (std::size_t b = 0; b < packed.size(); ++b) {
        if (b % 24 == 0) out << "\n";
        out << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ",";
      }
      out << "};\n";
      if (ends_with(files[i].path, ".js")) hashes.push_back(script_hash(files[i].bytes));
    }
    out << "\nconst AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      out << "    {" << quoted(files[i].path) << ", kData" << i << ", sizeof kData" << i << "},\n";
    out << "};\n\nconst std::string_view kScriptHashes[] = {\n";
    for (const auto& h : hashes) out << "    " << quoted(h) << ",\n";
    if (hashes.empty()) out << "    \"\",\n";
    out << "};\n\n}  // namespace\n\nconst WindowAssets& WindowAssets::embedded() {\n"
        << "  static const WindowAssets assets(kEntries, std::span(kScriptHashes, " << hashes.size()
        << "));\n  return assets;\n}\n\n}  // namespace zelto::shell\n";

    const fs::path output = argv[3];
    const auto temp = output.string() + ".tmp";
    {
      std::ofstream file(temp, std::ios::binary);
      file << out.str();
      if (!file) throw std::runtime_error("cannot write " + temp);
    }
    fs::rename(temp, output);
  } catch (const std::exception& e) {
    std::cerr << "embed_window_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
