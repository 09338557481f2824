/*
 * Checks the small helpers behind a question pack: making ids, cleaning options, collecting
 * picture addresses, naming picture files, and reading and writing question bodies.
 * image_file_name() depends on the address alone, so image_url() can find a stored picture by
 * working out the name again. open_question() joins a row's columns with its JSON body, and
 * make_opened_pack() indexes the resulting list by id.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "packs/content.h"

namespace zelto::packs {
namespace {

TEST(PackContent, PackId) {
  EXPECT_EQ(pack_id(exam::ExamKind::Jamb, "English Language"), "jamb:English Language");
  // The subject is used untouched, outer spaces included, so " biology " and "biology" give
  // different pack ids.
  EXPECT_EQ(pack_id(exam::ExamKind::Ai, " biology "), "ai: biology ");
}

// Strips one leading label, a capital letter followed by ")" or ".", then trims the rest, no-break
// space included. Only one label goes: "A.B. x" becomes "B. x". A lower-case "c. 42" and a bare
// "A" are kept.
TEST(PackContent, CleanOption) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {Case{"B) 42 ", "42"}, Case{"c. 42", "c. 42"}, Case{"A", "A"},
                        Case{"  D.\u00a0x  ", "x"}, Case{"A.B. x", "B. x"}, Case{"E)", ""},
                        Case{"AB", "AB"}, Case{"", ""}}) {
    EXPECT_EQ(clean_option(c.in), c.out) << c.in;
  }
}

TEST(PackContent, NewHttpUrl) {
  std::unordered_set<std::string> seen;
  EXPECT_TRUE(is_new_http_url(seen, "https://x/a.png"));
  EXPECT_FALSE(is_new_http_url(seen, "https://x/a.png"));
  EXPECT_TRUE(is_new_http_url(seen, "http"));
  EXPECT_FALSE(is_new_http_url(seen, "htt"));
  EXPECT_FALSE(is_new_http_url(seen, "HTTP://x"));
  EXPECT_FALSE(is_new_http_url(seen, "ftp://x"));
  // Refused addresses are not remembered: of the six calls only the two accepted ones leave an
  // entry.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(PackContent, ImageFileName) {
  // The stem is the first 12 bytes of the digest as 24 hex digits.
  const std::regex shape("[0-9a-f]{24}\\.(.*)");
  struct Case {
    std::string address;
    std::string extension;
  };
  for (const Case& c : {Case{"https://x/a.PNG", "png"}, Case{"https://x/a.", ""},
                        Case{"https://x/a.jpeg", "jpeg"}, Case{"https://x/a.webpx", "img"},
                        Case{"https://x/a.png?v=1", "img"}, Case{"noext", "img"},
                        Case{"gif", "gif"}}) {
    const auto name = image_file_name(c.address);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(name, m, shape)) << name;
    EXPECT_EQ(m[1].str(), c.extension) << c.address;
  }
  EXPECT_EQ(image_file_name("https://x/a.png"), image_file_name("https://x/a.png"));
  // The digest covers the address with its case intact, although the extension is lower-cased.
  EXPECT_NE(image_file_name("https://x/A.png"), image_file_name("https://x/a.png"));
  // SHA-256 of "abc" begins ba7816bf8f01cfea414140de; with no dot the whole text is the extension.
  EXPECT_EQ(image_file_name("abc"), "ba7816bf8f01cfea414140de.abc");
}

TEST(PackContent, ImageUrlPrefersTheLocalPicture) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/zelto-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string address = "https://x/a.png";
  EXPECT_EQ(image_url(dir, std::nullopt), std::nullopt);
  EXPECT_EQ(image_url(dir, address), address);
  // The temporary stream closes at the end of this statement, so the file exists before the next
  // check looks for it.
  std::ofstream(dir / image_file_name(address)) << "png";
  EXPECT_EQ(image_url(dir, address), "/assets/" + image_file_name(address));
  EXPECT_EQ(image_url(dir / "missing-folder", address), address);
  std::filesystem::remove_all(dir);
}

TEST(PackContent, BodiesOpenOrAreSkipped) {
  const QuestionColumns columns{.id = "q1", .subject = "Biology", .kind = "obj", .exam_year = "2019", .is_ai = true};
  // The unknown key "other" is ignored, and a null answer reads the same as an absent one.
  auto q = open_question(columns, R"({"question":"Q?","options":["a","b"],"answer":null,"other":{"x":1}})");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (OpenQuestion{.id = "q1", .subject = "Biology", .kind = "obj", .year = "2019",
                              .text = "Q?", .options = {"a", "b"}, .is_ai = true}));
  // In turn: options missing, question missing, a repeated key, text that is not JSON, and an
  // option that is not a string. Each gives an empty result instead of throwing.
  for (const char* bad : {R"({"question":"Q?"})", R"({"options":[]})",
                          R"({"question":"Q?","options":[],"question":"R"})", "not json",
                          R"({"question":"Q?","options":[1]})"}) {
    EXPECT_FALSE(open_question(columns, bad)) << bad;
  }
  const Body body{.question = "Q", .options = {"x"}, .image_url = "u"};
  // Unset fields are written as null rather than left out, and the key order is fixed.
  EXPECT_EQ(write_body(body), R"({"question":"Q","options":["x"],"answer":null,"explanation":null,"image_url":"u"})");
}

TEST(PackContent, OpenedPackIndexKeepsTheLastOfAnId) {
  std::vector<OpenQuestion> questions(3);
  questions[0].id = "a";
  questions[1].id = "b";
  questions[2].id = "a";
  questions[2].text = "later";
  auto pack = make_opened_pack(std::move(questions));
  ASSERT_NE(pack->find("a"), nullptr);
  EXPECT_EQ(pack->find("a")->text, "later");
  EXPECT_EQ(pack->find("c"), nullptr);
}

}  // namespace
}  // namespace zelto::packs
