/*
 * Pins down how a stored entry becomes the record that is shown: which text wins among the entry's
 * own fields, a cached detail and the author's edits, and how risk, detail state and the changed
 * flag are derived. Most tests start from one of two in-memory entries, change a few members and
 * pass the result to build_meme_view. The JSON test then also compares the whole text
 * meme_view_text writes. The last test inserts raw rows into a store in a temporary directory and
 * reads them through get_meme_entry, so stored columns and visibility rules are exercised
 * together.
 */
#include "memes/db/view.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillstead::memes::view_test {
namespace {

using json::Json;
namespace fs = std::filesystem;

// Leaves site unset, which is what makes the view treat an entry as self-made. The texts differ
// from those of detail_for, so an assertion on shown text tells which source won.
MemeEntry self_made() {
  MemeEntry e;
  e.id = 5;
  e.fields.title = "自建";
  e.fields.summary = "own summary";
  e.fields.origin = "own origin";
  return e;
}

// The last value, rev-2, is the site's updated_at, which cached details and edited revisions are
// compared with. Tests use rev-2 for a match and rev-1 for a stale one.
MemeEntry wiki_entry() {
  MemeEntry e = self_made();
  e.site = SiteEntry{"slug-1", "T", "", {}, {}, {}, std::nullopt, "rev-2"};
  return e;
}

// The fifth value is usage. It stays empty, so a test can see an empty detail text replace a
// filled one.
CachedDetail detail_for(std::string revision, std::string summary = "detail summary") {
  return CachedDetail{std::move(revision), "etag", std::move(summary), "d origin", "", "d other"};
}

TEST(MemeViewTest, ASelfMadeEntryIsReadyWithoutWikiIdentity) {
  auto e = self_made();
  e.detail_error = "failed once";
  e.detail = detail_for("x");  // ignored: a self-made entry that is not gone
  e.author.edits["title"] = "改过";
  // Together with the title edit this would set wiki_changed on a wiki entry. Without a site there
  // is no revision to differ from, so the flag stays false.
  e.edited_revision = "old";
  auto v = build_meme_view(e);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->risk, 0);
  EXPECT_FALSE(v->slug);
  EXPECT_FALSE(v->source_video);
  EXPECT_EQ(v->detail_state, DetailState::Ready);
  // The stored error is passed on even though the state is Ready; state and error are independent
  // members of the view.
  EXPECT_EQ(v->detail_error, "failed once");
  EXPECT_FALSE(v->wiki_changed);
  EXPECT_EQ(v->shown.title, "改过");
  EXPECT_EQ(v->shown.origin, "own origin");
}

// A cached detail is used when its revision equals the site's rev-2, or at any revision once the
// entry is gone. Otherwise the entry's own texts show, and the state is Failed with a recorded
// error and None without. A usable detail outranks an old error.
TEST(MemeViewTest, TheDetailCountsOnlyForItsRevisionOrAGoneEntry) {
  struct Case {
    const char* name;
    std::optional<std::string> revision;  // none: no detail cached
    bool gone;
    std::optional<std::string> error;
    DetailState state;
    std::string summary, origin;
  };
  const Case cases[] = {
      {"no detail, no error", std::nullopt, false, std::nullopt, DetailState::None, "own summary",
       "own origin"},
      {"no detail, an error", std::nullopt, false, "boom", DetailState::Failed, "own summary",
       "own origin"},
      {"current detail", "rev-2", false, std::nullopt, DetailState::Ready, "detail summary",
       "d origin"},
      {"current detail, an old error", "rev-2", false, "boom", DetailState::Ready, "detail summary",
       "d origin"},
      {"stale detail", "rev-1", false, std::nullopt, DetailState::None, "own summary",
       "own origin"},
      {"stale detail, an error", "rev-1", false, "boom", DetailState::Failed, "own summary",
       "own origin"},
      {"stale detail of a gone entry", "rev-1", true, std::nullopt, DetailState::Ready,
       "detail summary", "d origin"},
      {"gone without detail", std::nullopt, true, "boom", DetailState::Failed, "own summary",
       "own origin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = wiki_entry();
    if (c.revision) e.detail = detail_for(*c.revision);
    e.gone = c.gone;
    e.detail_error = c.error;
    auto v = build_meme_view(e);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->detail_state, c.state);
    EXPECT_EQ(v->shown.summary, c.summary);
    EXPECT_EQ(v->shown.origin, c.origin);
  }
  // An empty detail summary keeps the entry's own; empty usage replaces it.
  auto e = wiki_entry();
  e.fields.usage = "own usage";
  e.detail = detail_for("rev-2", "");
  auto v = build_meme_view(e);
  EXPECT_EQ(v->shown.summary, "own summary");
  EXPECT_EQ(v->shown.usage, "");
  EXPECT_EQ(v->shown.other, "d other");
}

// An author's level is taken as it is. Without one, labels are searched for inside the tags, after
// edits, and inside the site's keywords, and the highest level counts: 嘲讽 alone gives 1, but with
// the keyword 地域黑 the result is 2.
TEST(MemeViewTest, RiskComesFromTheAuthorOrTheHighestLabel) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    std::vector<std::string> keywords;
    // Optional, so that an explicit 0 differs from no choice: 0 silences the level 政治梗 would give,
    // while nullopt leaves the labels in charge.
    std::optional<std::uint8_t> own;
    // An empty array is an edit too and replaces the tags with none. In the 低俗 case that removes
    // 政治梗, and the 3 comes from the keyword alone.
    std::optional<Json> tag_edit;
    std::uint8_t risk;
  };
  const Case cases[] = {
      {"no labels", {"日常"}, {}, std::nullopt, std::nullopt, 0},
      {"label inside a tag", {"网络涉黄内容"}, {}, std::nullopt, std::nullopt, 3},
      {"label starting a tag", {"擦边球"}, {}, std::nullopt, std::nullopt, 2},
      {"higher group from a keyword", {"嘲讽"}, {"地域黑"}, std::nullopt, std::nullopt, 2},
      {"keyword alone", {}, {"主播梗"}, std::nullopt, std::nullopt, 1},
      {"own 0 beats a label", {"政治梗"}, {}, 0, std::nullopt, 0},
      {"own level passes on unchanged", {}, {}, 9, std::nullopt, 9},
      {"edited tags drop a derived level", {"政治梗"}, {}, std::nullopt, Json::array({"日常"}), 0},
      {"a keyword survives a tag edit", {"政治梗"}, {"低俗"}, std::nullopt, Json::array(), 3},
      {"edited tags add a level", {}, {}, std::nullopt, Json::array({"阴阳怪气"}), 1},
      {"case is not folded", {"ABC"}, {}, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = wiki_entry();
    e.fields.tags = c.tags;
    e.site->keywords = c.keywords;
    e.author.risk = c.own;
    if (c.tag_edit) e.author.edits["tags"] = *c.tag_edit;
    auto v = build_meme_view(e);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->risk, c.risk);
  }
  // Site tags and titles are never scanned.
  auto e = wiki_entry();
  e.site->tags = {"政治梗"};
  e.site->title = "涉黄";
  EXPECT_EQ(build_meme_view(e)->risk, 0);
}

// An unknown key, a value of the wrong type or a null refuses the whole view with one message; the
// bad edit is not skipped. Null is therefore no way to clear a field.
TEST(MemeViewTest, EditsThatDoNotFitFailTheView) {
  const std::pair<const char*, Json> bad[] = {
      {"colour", "red"}, {"title", 3}, {"title", nullptr}, {"tags", "x"}, {"aliases", {1}}};
  for (const auto& [key, value] : bad) {
    SCOPED_TRACE(key);
    auto e = wiki_entry();
    e.author.edits[key] = value;
    auto v = build_meme_view(e);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), AppError::meme("词条修改里有不认识的字段或格式"));
  }
  auto e = wiki_entry();
  e.author.edits["era"] = "2020";
  e.author.edits["aliases"] = Json::array({"b"});
  auto v = build_meme_view(e);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->shown.era, "2020");
  EXPECT_EQ(v->shown.aliases, std::vector<std::string>{"b"});
}

// The flag needs an edit, a recorded edited_revision and a difference from the site's rev-2, all
// at once. The comparison is exact, so the trailing space in "rev-2 " already counts as another
// revision.
TEST(MemeViewTest, WikiChangedNeedsEditsAgainstAnotherRevision) {
  struct Case {
    std::optional<std::string> edited;
    bool edits;
    bool changed;
  };
  for (const auto& c : std::vector<Case>{{"rev-1", true, true},
                                         {"rev-2", true, false},
                                         {"rev-2 ", true, true},
                                         {"rev-1", false, false},
                                         {std::nullopt, true, false}}) {
    auto e = wiki_entry();
    e.edited_revision = c.edited;
    if (c.edits) e.author.edits["title"] = "x";
    EXPECT_EQ(build_meme_view(e)->wiki_changed, c.changed) << c.edited.value_or("none");
  }
}

// Comparing the complete text fixes key order, compact writing and the mixed key styles, such as
// creator_name inside sourceVideo. Absent optionals are written as null, not left out. The
// author's risk stays null while the outer risk is 1, derived from the tag 嘲讽.
TEST(MemeViewTest, TheRecordsJsonForm) {
  auto e = wiki_entry();
  e.id = 12;
  e.fields.tags = {"嘲讽"};
  e.site->source_video = Video{"BV1", "视频", "up", "2020-01-01"};
  e.author.edits["title"] = "新";
  e.author.note = "备注";
  e.author.starred = true;
  e.detail_error = "404";
  EXPECT_EQ(meme_view_text(*build_meme_view(e)),
            R"({"id":12,"title":"新","summary":"own summary","origin":"own origin","usage":"",)"
            R"("other":"","aliases":[],"tags":["嘲讽"],"era":"",)"
            R"("author":{"edits":{"title":"新"},"note":"备注","risk":null,"starred":true,)"
            R"("hidden":false},"risk":1,"slug":"slug-1","sourceVideo":{"bvid":"BV1",)"
            R"("title":"视频","creator_name":"up","published_at":"2020-01-01"},)"
            R"("detailState":"failed","detailError":"404","gone":false,"wikiChanged":false})");
  EXPECT_EQ(meme_view_text(*build_meme_view(self_made())),
            R"({"id":5,"title":"自建","summary":"own summary","origin":"own origin","usage":"",)"
            R"("other":"","aliases":[],"tags":[],"era":"","author":{"edits":{},"note":"",)"
            R"("risk":null,"starred":false,"hidden":false},"risk":0,"slug":null,)"
            R"("sourceVideo":null,"detailState":"ready","detailError":null,"gone":false,)"
            R"("wikiChanged":false})");
}

TEST(MemeViewTest, VisibilityRulesOnStoredRows) {
  testing::TempDir dir;
  // Both add and get_meme_entry go through this slot and the same config directory, which is how
  // the rows inserted here are found again. Being declared after dir, it is destroyed first.
  MemeStoreSlot slot;
  fs::path config = dir.path();
  // Returns the new row's id, which get_meme_entry takes as the entry's id. The site columns are
  // NULL, so the rows are self-made. The tags are pasted into the JSON text and must be a valid
  // array themselves.
  auto add = [&](std::string author, int gone, std::string tags) {
    return with_meme_store(
        slot, memes_folder(config), [&](MemeStore& s) -> db::Result<std::int64_t> {
          auto r = db::execute(s.conn,
                               "INSERT INTO memes(site_slug, fields, site, author, gone) "
                               "VALUES(NULL, ?1, NULL, ?2, ?3)",
                               R"({"title":"t","tags":)" + tags + "}", author, gone);
          if (!r) return std::unexpected(r.error());
          // Read in the same callback as the insert, because a later insert on this connection
          // would replace the value.
          return s.conn.last_insert_rowid();
        });
  };
  auto plain = *add("{}", 0, "[]");
  auto hidden = *add(R"({"hidden":true})", 0, "[]");
  auto gone = *add("{}", 1, "[]");
  auto high = *add("{}", 0, R"(["政治梗"])");
  auto high_own_low = *add(R"({"risk":1})", 0, R"(["政治梗"])");
  struct Case {
    std::int64_t id;
    int visibility;
    bool block_high;
    bool shown;
  };
  // Level 0 shows even hidden entries, 1 refuses hidden ones, and 2 refuses gone ones as well.
  // block_high works apart from that and refuses the high entry even at 0. It judges the final
  // risk, so the author's 1 lets the same tag through.
  const Case cases[] = {
      {plain, 2, true, true},        {hidden, 0, false, true}, {hidden, 1, false, false},
      {hidden, 2, false, false},     {gone, 0, false, true},   {gone, 1, false, true},
      {gone, 2, false, false},       {high, 0, false, true},   {high, 0, true, false},
      {high_own_low, 2, true, true},
  };
  for (const auto& c : cases) {
    auto v = get_meme_entry(slot, config, c.id, c.visibility, c.block_high);
    EXPECT_EQ(v.has_value(), c.shown) << c.id << " at " << c.visibility;
    if (!v) {
      EXPECT_EQ(v.error(), AppError::meme("这个词条当前不可查看"));
    }
  }
  // With visibility 0 and no blocking, a missing row is the only reason left to fail, and it has
  // its own message.
  EXPECT_EQ(get_meme_entry(slot, config, 777, 0, false).error(), AppError::meme("找不到这个词条"));
}

}  // namespace
}  // namespace quillstead::memes::view_test
