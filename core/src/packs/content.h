#pragma once
// What an opened question pack holds, and the pure helpers around it: pack ids, question bodies,
// picture file names and addresses, option texts. Opened packs are immutable once built and may
// be shared between threads; the other functions are pure unless stated.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "exam/config.h"
#include "util/json.h"

namespace zelto::packs {

// A pack's question with its sealed body opened.
struct OpenQuestion {
  std::string id;
  std::string subject;
  std::string kind;  // "obj" or "theory"
  std::string year;
  std::string text;
  std::vector<std::string> options;
  std::optional<std::string> answer;
  std::optional<std::string> explanation;
  std::optional<std::string> image_url;  // as stored, not yet a local address
  bool is_ai = false;

  bool operator==(const OpenQuestion&) const = default;
};

// The JSON object sealed inside a question row.
struct Body {
  std::string question;
  std::vector<std::string> options;
  std::optional<std::string> answer;
  std::optional<std::string> explanation;
  std::optional<std::string> image_url;
};

ZELTO_JSON_RECORD(Body, question, (options, json::required), answer, explanation, image_url)

// Compact, all five keys in order, absent values as null.
std::string write_body(const Body& body);
// Nothing when the text is not a usable body (missing "question"/"options", a repeated key,
// wrong types, not JSON).
std::optional<Body> read_body(std::string_view text);

// The clear columns of a question row that an opened question carries.
struct QuestionColumns {
  std::string id;
  std::string subject;
  std::string kind;
  std::string exam_year;
  bool is_ai = false;
};

// The question built from its row and opened body text; nothing when the body is unusable.
std::optional<OpenQuestion> open_question(QuestionColumns columns, std::string_view body_text);

// One opened pack: its questions in stored order and an index from id to position (a later
// question with the same id wins), built once so no request has to rebuild it.
struct OpenedPack {
  std::vector<OpenQuestion> questions;
  std::unordered_map<std::string, std::size_t> by_id;

  const OpenQuestion* find(const std::string& id) const;
};

std::shared_ptr<const OpenedPack> make_opened_pack(std::vector<OpenQuestion> questions);

// "{exam}:{subject}", the subject unchanged.
std::string pack_id(exam::ExamKind exam, std::string_view subject);

// The local file name of a picture address: 24 hex digits of its SHA-256 and an extension.
std::string image_file_name(std::string_view address);

// "/assets/{name}" when the picture file exists in `pictures_dir`, else the stored address;
// nothing without an address. Reads the file system; never fails.
std::optional<std::string> image_url(const std::filesystem::path& pictures_dir,
                                     const std::optional<std::string>& address);

// Trims, then drops one "A." / "A)"-style capital-letter prefix and trims again.
std::string clean_option(std::string_view text);

// True when `text` starts with "http", is at least 4 bytes and was not in `seen`; adds it.
bool is_new_http_url(std::unordered_set<std::string>& seen, std::string_view text);

}  // namespace zelto::packs
