/*
 * Turns stored question rows into the shared form the rest of the program reads, and derives the
 * names and texts around them. A body is parsed from JSON, merged with the row's clear columns
 * into a question, and the finished list is indexed by id and handed out as const. Picture
 * addresses map to hashed file names, so the same address leads to the same local file each time.
 */
#include "packs/content.h"

#include <algorithm>
#include <system_error>

#include "crypto.h"
#include "util/text.h"

namespace zelto::packs {

const OpenQuestion* OpenedPack::find(const std::string& id) const {
  auto it = by_id.find(id);
  return it == by_id.end() ? nullptr : &questions[it->second];
}

std::shared_ptr<const OpenedPack> make_opened_pack(std::vector<OpenQuestion> questions) {
  auto pack = std::make_shared<OpenedPack>();
  pack->questions = std::move(questions);
  pack->by_id.reserve(pack->questions.size());
  for (std::size_t i = 0; i < pack->questions.size(); ++i) {
    // For ids a, b, a the index holds a at 2 and b at 1, while all three questions stay in the
    // list.
    pack->by_id.insert_or_assign(pack->questions[i].id, i);
  }
  return pack;
}

std::string write_body(const Body& body) { return json::to_text(body); }

std::optional<Body> read_body(std::string_view text) {
  try {
    return json::from_text<Body>(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

std::optional<OpenQuestion> open_question(QuestionColumns columns, std::string_view body_text) {
  auto body = read_body(body_text);
  if (!body) return std::nullopt;
  return OpenQuestion{
      .id = std::move(columns.id),
      .subject = std::move(columns.subject),
      .kind = std::move(columns.kind),
      .year = std::move(columns.exam_year),
      .text = std::move(body->question),
      .options = std::move(body->options),
      .answer = std::move(body->answer),
      .explanation = std::move(body->explanation),
      .image_url = std::move(body->image_url),
      .is_ai = columns.is_ai,
  };
}

std::string pack_id(exam::ExamKind exam, std::string_view subject) {
  std::string id(exam::json_text(exam));
  id += ':';
  id += subject;
  return id;
}

std::string image_file_name(std::string_view address) {
  const auto dot = address.rfind('.');
  // Without a dot the whole address is tested as the extension. "x.PNG" ends in ".png", while
  // "x.png?v" gives the five characters "png?v" and so ends in ".img".
  std::string_view extension = dot == std::string_view::npos ? address : address.substr(dot + 1);
  const bool usable = extension.size() <= 4 && std::ranges::all_of(extension, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  std::string name = crypto::sha256_hex(address).substr(0, 24);
  name += '.';
  if (!usable) return name + "img";
  for (char c : extension) name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return name;
}

std::optional<std::string> image_url(const std::filesystem::path& pictures_dir,
                                     const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  const std::string name = image_file_name(*address);
  std::error_code error;
  // The error_code overload reports a failed check as false, so an unreadable folder falls back to
  // the stored address.
  if (std::filesystem::exists(pictures_dir / name, error)) {
    return "/assets/" + name;
  }
  return address;
}

std::string clean_option(std::string_view text) {
  std::string trimmed = util::trim(text);
  // "B) Lagos" becomes "Lagos"; a lone "B" is kept, because the prefix needs its second character.
  if (trimmed.size() > 1 && trimmed[0] >= 'A' && trimmed[0] <= 'Z' &&
      (trimmed[1] == '.' || trimmed[1] == ')')) {
    return util::trim(std::string_view(trimmed).substr(2));
  }
  return trimmed;
}

bool is_new_http_url(std::unordered_set<std::string>& seen, std::string_view text) {
  // Text rejected here is not recorded in the set.
  if (text.size() < 4 || !text.starts_with("http")) return false;
  return seen.emplace(text).second;
}

}  // namespace zelto::packs
