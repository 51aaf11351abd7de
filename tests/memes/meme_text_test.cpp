/*
 * Tests the text conversions around meme entries: the key used for matching, the site document and
 * its JSON, wiki timestamps, and integers kept as text. The site tests tie both directions
 * together: what write_site_json produces must come back from parse_site as an equal SiteEntry,
 * and fields_from_site derives an entry's fields from the same struct. Bad input is reported
 * differently by each parser: parse_site returns an error, parse_meta_integer returns no value,
 * and parse_wiki_time returns 0, which is also the result for the epoch itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "memes/db/live.h"
#include "memes/db/records.h"
#include "memes/sync/wiki_time.h"

namespace quillstead::memes {
namespace {

// Full-width forms become ordinary ones, letters are lowered beyond ASCII too, and each run of
// white space shrinks to one space, with none at the ends. Text of white space alone gives the
// empty key, the same as empty input.
TEST(MemeMatchKey, FoldsWidthCaseAndWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"ＡＢＣ", "abc"},
      {"　a　", "a"},
      {"  Hello   World \t", "hello world"},
      {"", ""},
      {" \n ", ""},
      {"芜湖 起飞", "芜湖 起飞"},
      {"ÀÉ Σ", "àé σ"},
      {"İ", "i\xCC\x87"},  // the full mapping gives two characters
      {"Ｙｙｄｓ！", "yyds!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(meme_match_key(in), out) << in;
}

// The video's year comes first, but only if it is in range: 1989 is refused, so the tag 2020年
// decides. Tags are tried in order, and the first usable year wins, so "1990s" beats the later
// "2000". 2101 is out of range and 199 too short, which leaves the era empty.
TEST(SiteDocuments, EraComesFromTheVideoThenTheTags) {
  struct Case {
    std::optional<std::string> published;
    std::vector<std::string> tags;
    std::string era;
  };
  const Case cases[] = {
      {"2016-03-01", {}, "2016"},      {"1989-01-01", {"x", "2020年"}, "2020"},
      {std::nullopt, {"2101"}, ""},    {std::nullopt, {"199"}, ""},
      {"", {"1990s", "2000"}, "1990"},
  };
  for (const auto& c : cases) {
    SiteEntry s;
    s.slug = "s";
    s.title = "t";
    s.keywords = {"k"};
    s.tags = c.tags;
    // No date here means no video at all, while an empty string makes a video without a date. In
    // both cases the tags are consulted.
    if (c.published) s.source_video = Video{"", "", "", *c.published};
    const Fields f = fields_from_site(s);
    EXPECT_EQ(f.era, c.era);
    EXPECT_EQ(f.tags, c.tags);
    EXPECT_TRUE(f.origin.empty() && f.usage.empty() && f.other.empty());
  }
}

TEST(SiteDocuments, WrittenCompactlyInRecordOrder) {
  SiteEntry s;
  s.slug = "yyds";
  s.title = "永远的神";
  s.aliases = {"YYDS"};
  s.keywords = {"神"};
  s.tags = {"2021"};
  s.updated_at = "2024-01-01T00:00:00Z";
  EXPECT_EQ(write_site_json(s),
            R"({"slug":"yyds","title":"永远的神","summary":"","aliases":["YYDS"],)"
            R"("keywords":["神"],"tags":["2021"],"source_video":null,)"
            R"("updated_at":"2024-01-01T00:00:00Z"})");
  // The quote inside the title must be written escaped, or it would end the JSON string early and
  // the text could not be read back.
  s.source_video = Video{"BV1", "视\"频", "人", "2021-01-01"};
  const std::string text = write_site_json(s);
  EXPECT_NE(text.find(R"("source_video":{"bvid":"BV1","title":"视\"频","creator_name":"人",)"
                      R"("published_at":"2021-01-01"})"),
            std::string::npos);
  auto back = parse_site(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  Fields f = fields_from_site(s);
  // The site's keywords have no place in the fields, so 神 does not appear.
  EXPECT_EQ(fields_to_json(f),
            R"({"title":"永远的神","summary":"","origin":"","usage":"","other":"",)"
            R"("aliases":["YYDS"],"tags":["2021"],"era":"2021"})");
}

// The written form and every other spelling of a site document read alike:
// escapes, white space, key order, nulls and bad bytes.
TEST(SiteDocuments, AnySpellingReadsAsTheWrittenOne) {
  // Quote, backslash, tab, newline and the control byte must be escaped on writing and restored on
  // reading. The empty alias has to survive as an element of its own.
  SiteEntry e;
  e.slug = "a\"b\\c/";
  e.title = "标\t题\n";
  e.summary = std::string("控\x01制") + "\x7f";
  e.aliases = {"甲", ""};
  e.tags = {"网络流行语"};
  e.source_video = Video{"BV1", "视频", "", "2019-03-01"};
  e.updated_at = "2024-01-01T00:00:00Z";
  auto back = parse_site(write_site_json(e));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, e);

  SiteEntry plain;
  plain.slug = "s";
  plain.title = "一";
  // Only slug and title are required; other keys may be missing, unknown keys are ignored, and an
  // array is read by position. Refused are bytes after the document other than white space,
  // cut-off UTF-8, raw control characters, a repeated key and a list element of the wrong type.
  const struct {
    std::string text;
    std::optional<SiteEntry> want;  // none: refused
  } cases[] = {
      {R"({"slug":"s","title":"一"})", plain},
      {R"({"slug":"s","title":"\u4e00","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":""})",
       plain},
      {R"({ "slug":"s","title":"一","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":""})",
       plain},
      {R"({"slug":"s","title":"一","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":""} )",
       plain},
      {R"({"title":"一","slug":"s","extra":1})", plain},
      {R"(["s","一"])", plain},
      {R"({"slug":"s","title":"一","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":{"bvid":null,"title":"","creator_name":"","published_at":""},)"
       R"("updated_at":""})",
       [&] {
         // An object of null and empty values still counts as a video, so the result holds a
         // default Video, unlike "source_video":null.
         SiteEntry v = plain;
         v.source_video = Video{};
         return v;
       }()},
      {R"({"slug":"s","title":"一","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":""}x)",
       std::nullopt},
      {"{\"slug\":\"s\",\"title\":\"\xe4\xb8\",\"summary\":\"\",\"aliases\":[],\"keywords\":[],"
       "\"tags\":[],\"source_video\":null,\"updated_at\":\"\"}",
       std::nullopt},
      {"{\"slug\":\"s\",\"title\":\"\x01\",\"summary\":\"\",\"aliases\":[],\"keywords\":[],"
       "\"tags\":[],\"source_video\":null,\"updated_at\":\"\"}",
       std::nullopt},
      {R"({"slug":"s","title":"一","summary":"","aliases":[],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":"","slug":"t"})",
       std::nullopt},
      {R"({"slug":"s","title":"一","summary":"","aliases":[1],"keywords":[],"tags":[],)"
       R"("source_video":null,"updated_at":""})",
       std::nullopt},
      {R"({"slug":"s"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_site(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
  EXPECT_EQ(parse_site(R"({"slug":"s"})").error(), "missing field `title`");
}

// Results are microseconds since 1970 in UTC, so 12:00 at +08:00 counts as 04:00. Digits past the
// microsecond are cut toward zero: one second before the epoch plus 1.5 gives -999998.5, hence
// -999998. A leap second at the end of 2016 becomes the last microsecond of that year; on the day
// before it is refused.
TEST(WikiTime, ReadsRfc3339AndRefusesTheRest) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1970-01-01T00:00:01Z", 1'000'000},
      {"1970-01-01T00:00:00Z", 0},
      {"2024-02-29T12:00:00.5z", 1709208000'500'000},
      {"2024-02-29 12:00:00+08:00", 1709179200'000'000},
      {"1969-12-31T23:59:59.5Z", -500'000},
      {"1969-12-31T23:59:59.0000015Z", -999'998},
      {"2016-12-31T23:59:60Z", 1483228799'999'999},
      {"2016-12-30T23:59:60Z", 0},
      {"2023-02-29T00:00:00Z", 0},
      {"2024-01-01T24:00:00Z", 0},
      {"2024-01-01T00:00:00+24:00", 0},
      {"2024-01-01T00:00:00.Z", 0},
      {"2024-01-01T00:00:00", 0},
      {"2024-01-01T00:00:00Zx", 0},
      {"2024-1-01T00:00:00Z", 0},
      {"", 0},
  };
  for (const auto& [text, micros] : cases) EXPECT_EQ(parse_wiki_time(text), micros) << text;
}

// The whole text must be an optional sign and digits, so a leading space or an exponent is
// refused. Both ends of the 64-bit range are accepted, and one past the upper end gives no value
// instead of being clamped.
TEST(MetaValues, IntegersAreSignAndDigitsOnly) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"12", 12},
      {"+7", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_meta_integer(text), value) << text;
}

}  // namespace
}  // namespace quillstead::memes
