#include "deb_archive.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "util/error.h"

namespace zelto::shell {

namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::size_t kArHeader = 60;
constexpr std::size_t kTarBlock = 512;
// A release's data.tar is a few tens of MB; a member that inflates past this is refused.
constexpr std::size_t kMaxInflated = 1024u * 1024 * 1024;

std::string_view field(std::string_view header, std::size_t at, std::size_t length) {
  auto text = header.substr(at, length);
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  while (!text.empty() && (text.back() == ' ' || text.back() == '/')) text.remove_suffix(1);
  return text;
}

std::optional<std::size_t> number(std::string_view text, int base) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The data.tar member of the ar archive, with its name.
std::pair<std::string_view, std::string_view> data_member(std::string_view package) {
  if (!package.starts_with(kArMagic)) throw Error("it is not a Debian package");
  std::size_t at = kArMagic.size();
  while (at + kArHeader <= package.size()) {
    const auto header = package.substr(at, kArHeader);
    const auto name = field(header, 0, 16);
    const auto size = number(field(header, 48, 10), 10);
    if (!size || header.substr(58, 2) != "`\n" || *size > package.size() - at - kArHeader)
      throw Error("its archive is damaged");
    const auto body = package.substr(at + kArHeader, *size);
    if (name.starts_with("data.tar")) return {name, body};
    at += kArHeader + *size + (*size % 2);
  }
  throw Error("it holds no data.tar");
}

std::string gunzip(std::string_view input) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    throw Error("the decompressor failed to start");
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (out.size() >= kMaxInflated) break;
    const auto done = out.size();
    out.resize(done + 1024 * 1024);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
    stream.avail_out = static_cast<uInt>(out.size() - done);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw Error("its data.tar.gz is damaged");
  return out;
}

// The value of the pax extended header's "path" record, if any.
std::optional<std::string> pax_path(std::string_view records) {
  while (!records.empty()) {
    const auto space = records.find(' ');
    const auto length = number(records.substr(0, space), 10);
    if (space == std::string_view::npos || !length || *length > records.size() || *length <= space)
      return std::nullopt;
    const auto record = records.substr(space + 1, *length - space - 2);  // without the newline
    if (record.starts_with("path=")) return std::string(record.substr(5));
    records.remove_prefix(*length);
  }
  return std::nullopt;
}

std::string tar_file(std::string_view tar, std::string_view path) {
  std::optional<std::string> long_name;
  for (std::size_t at = 0; at + kTarBlock <= tar.size();) {
    const auto header = tar.substr(at, kTarBlock);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;
    const auto size = number(field(header, 124, 12), 8);
    if (!size || *size > tar.size() - at - kTarBlock) throw Error("its data.tar is damaged");
    const auto body = tar.substr(at + kTarBlock, *size);
    at += kTarBlock + (*size + kTarBlock - 1) / kTarBlock * kTarBlock;
    const char type = header[156];
    if (type == 'L') {  // GNU: the next entry's long name
      long_name = std::string(field(body, 0, body.size()));
      continue;
    }
    if (type == 'x') {  // pax: the next entry's attributes
      long_name = pax_path(body);
      continue;
    }
    std::string name;
    if (long_name) {
      name = std::move(*long_name);
      long_name.reset();
    } else {
      name = field(header, 0, 100);
      // Only POSIX ustar has a name prefix there; GNU tar keeps other fields at that place.
      if (header.substr(257, 6) == std::string_view("ustar\0", 6) && header[345] != '\0')
        name = std::string(field(header, 345, 155)) + "/" + name;
    }
    std::string_view relative = name;
    if (relative.starts_with("./")) relative.remove_prefix(2);
    if (relative != path) continue;
    if (type != '0' && type != '\0') throw Error(std::string(path) + " is not a plain file in it");
    return std::string(body);
  }
  throw Error("it holds no " + std::string(path));
}

}  // namespace

std::string deb_file(std::string_view package, std::string_view path) {
  return with_context("read the update package", [&] {
    const auto [name, data] = data_member(package);
    if (name == "data.tar") return tar_file(data, path);
    if (name == "data.tar.gz") return tar_file(gunzip(data), path);
    throw Error("its " + std::string(name) + " is compressed in a way this program cannot read");
  });
}

}  // namespace zelto::shell
