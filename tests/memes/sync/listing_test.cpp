/*
 * Checks how a wiki listing is first read from text and then judged as a page. Pages built as JSON
 * are dumped and parsed by read_listing, and what parses goes to check_listing_page with the
 * offset that was asked for. Bodies written by hand test the reading step alone.
 */
#include "memes/sync/listing.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "memes/sync/wiki_http.h"

namespace quillstead::memes::listing_test {
namespace {

using json::Json;

Json entry(const std::string& slug, const std::string& title = "标题",
           const std::string& updated = "2024-05-01T12:00:00Z") {
  return {{"slug", slug}, {"title", title}, {"updated_at", updated}};
}

// The count and the flag are set independently, so a case can build a page that contradicts
// itself. Slugs run on from the offset: page(30, 2, true) would hold s30 and s31.
Json page(std::uint64_t offset, int count, bool more) {
  Json items = Json::array();
  for (int i = 0; i < count; ++i) items.push_back(entry("s" + std::to_string(offset + i)));
  return {{"schema_version", 1}, {"items", items}, {"offset", offset}, {"has_more", more}};
}

// The bracketed words keep a body that cannot be read apart from a page that is read and then
// refused.
std::string check(const Json& body, std::uint64_t offset) {
  auto read = read_listing(body.dump());
  if (!read) return "<unreadable>";
  auto ok = check_listing_page(*read, offset);
  return ok ? "<ok>" : ok.error();
}

TEST(ListingPage, ChecksInOrderVersionEmptyThenFormat) {
  // Empty, claiming more and answering offset 30 when 0 was asked: only the version text is
  // wanted, so the version is checked first.
  auto v2 = page(30, 0, true);
  v2["schema_version"] = 2;
  auto dot = page(0, 1, false);
  dot["items"][0]["slug"] = ".";
  auto dot_spaced = page(0, 1, false);
  dot_spaced["items"][0]["slug"] = " . ";
  auto blank_title = page(0, 1, false);
  blank_title["items"][0]["title"] = "\u3000 ";
  auto epoch = page(0, 1, false);
  epoch["items"][0]["updated_at"] = "1970-01-01T00:00:00Z";
  // The body must still read without this member; the refusal comes from the page check.
  auto no_time = page(0, 1, false);
  no_time["items"][0].erase("updated_at");
  // Thirty entries make a full page: 29 with more to come is refused, 30 with none to come passes,
  // 31 is refused.
  const struct {
    const char* what;
    Json body;
    std::uint64_t offset;
    std::string_view want;
  } cases[] = {
      {"version first", v2, 0, kWikiNewVersion},
      {"empty first page", page(0, 0, false), 0, kEmptyCatalogue},
      {"empty later page", page(30, 0, false), 30, kBadCatalogue},
      {"offset echoed wrong", page(0, 1, false), 30, kBadCatalogue},
      {"full last page", page(0, 30, false), 0, "<ok>"},
      {"short page with more", page(0, 29, true), 0, kBadCatalogue},
      {"too many", page(0, 31, false), 0, kBadCatalogue},
      {"dot slug", dot, 0, kBadCatalogue},
      {"dot between spaces", dot_spaced, 0, "<ok>"},
      {"blank title", blank_title, 0, kBadCatalogue},
      {"epoch time", epoch, 0, kBadCatalogue},
      {"no time", no_time, 0, kBadCatalogue},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.body, c.offset), c.want) << c.what;
}

TEST(ListingPage, ReadingRulesForMembers) {
  // Unknown members are ignored and a positional array is accepted, but missing or repeated
  // members, an offset of 30.0 and trailing text are not.
  const struct {
    const char* body;
    bool reads;
  } cases[] = {
      {R"({"schema_version":1,"items":[],"offset":0,"has_more":false,"extra":{"x":1}})", true},
      {R"([1,[["a","b","",[],[],[],null,"2024-05-01T12:00:00Z"]],0,false])", true},
      {R"({"items":[],"offset":0,"has_more":false})", false},
      {R"({"schema_version":1,"items":[],"offset":30.0,"has_more":false})", false},
      {R"({"schema_version":1,"items":[],"offset":-30,"has_more":false})", false},
      {R"({"schema_version":1,"schema_version":1,"items":[],"offset":0,"has_more":false})", false},
      {R"({"schema_version":1,"items":[{"slug":"a","title":"b","summary":null}],"offset":0,"has_more":false})",
       false},
      {R"({"schema_version":1,"items":[["a","b","",[],[],[],null,"t","nine"]],"offset":0,"has_more":false})",
       false},
      {R"({"schema_version":1,"items":[],"offset":0,"has_more":false} x)", false},
      {R"([1,[],0])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_listing(c.body).has_value(), c.reads) << c.body;

  auto read = read_listing(
      R"({"schema_version":1,"offset":0,"has_more":false,"items":[{"slug":"a","title":"b","updated_at":"t","source_video":{"bvid":null}}]})");
  ASSERT_TRUE(read);
  // An object whose only member is null still counts as present and equals a default Video.
  ASSERT_TRUE(read->items[0].source_video);
  EXPECT_EQ(*read->items[0].source_video, Video{});
  EXPECT_TRUE(read->items[0].aliases.empty());
}

}  // namespace
}  // namespace quillstead::memes::listing_test
