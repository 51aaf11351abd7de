// Landing a batch in a real "memes.db".
#include "memes/db/batch.h"

#include <gtest/gtest.h>

#include "memes/db/backups.h"
#include "memes/db/live.h"
#include "support/temp_dir.h"

namespace quillstead::memes::batch_test {
namespace {

namespace fs = std::filesystem;

// Entries built without a time share one revision, so listing the same texts again counts as no
// change. Tests pass an earlier or later time where the order of revisions matters.
SiteEntry entry(std::string slug, std::string title, std::string updated = "2024-05-01T12:00:00Z") {
  SiteEntry s;
  s.slug = std::move(slug);
  s.title = std::move(title);
  s.updated_at = std::move(updated);
  return s;
}

// Two entries given the same bvid hold equal videos, since the other video values are fixed.
SiteEntry with_video(SiteEntry e, std::string bvid) {
  e.source_video = Video{std::move(bvid), "视频", "作者", "2016-01-01"};
  return e;
}

class SyncBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_memes_db(memes_folder(dir.path()));
    // A fatal failure here makes gtest skip the test body, so no test dereferences an empty store.
    ASSERT_TRUE(opened) << opened.error().debug();
    store.emplace(std::move(*opened));
  }
  // The three counts are rows inserted, rows updated and rows newly marked gone, in that order.
  // With full set, the batch is taken as the whole wiki and rows it leaves out may be retired.
  BatchCounts apply(const std::vector<SiteEntry>& batch, bool full = false,
                    std::optional<std::string> etag = std::nullopt) {
    auto counts = apply_sync_batch(*store, batch, full, etag);
    EXPECT_TRUE(counts) << counts.error().debug();
    // No test expects 999, so a failed sync also fails the comparison of counts instead of
    // crashing the test.
    return counts.value_or(BatchCounts{999, 999, 999});
  }
  std::string meta(const std::string& key) {
    auto v = read_meme_meta(store->conn, key);
    return v && *v ? **v : "<none>";
  }
  std::size_t backups() {
    auto listed = list_meme_backups(store->folder);
    return listed ? listed->size() : 999;
  }
  // slug → row, live rows only.
  std::map<std::string, MemeEntry> rows() {
    // Live means not deleted: rows marked gone are still returned, which lets tests read their
    // gone flag. Rows without a site document share the empty key, and the last one wins.
    std::map<std::string, MemeEntry> out;
    auto live = load_live_memes(store->conn);
    EXPECT_TRUE(live);
    if (live)
      for (auto& e : *live) out[e.site ? e.site->slug : ""] = e;
    return out;
  }
  std::string table_text() {
    // In SQLite, joining NULL with || gives NULL, and group_concat skips NULLs. Without COALESCE a
    // row with no site or no detail_error would drop out of the text, and a change to it would go
    // unseen.
    auto v = db::query_text(store->conn,
                            "SELECT group_concat(id || site_slug || fields || COALESCE(site,'') || "
                            "gone || author || COALESCE(detail_error,''), '|') FROM memes");
    return v && *v ? **v : "<none>";
  }

  // Members are destroyed in reverse order, so the store closes its connection while this folder
  // object still exists.
  testing::TempDir dir;
  std::optional<MemeStore> store;
};

TEST_F(SyncBatch, AnUnchangedSyncWritesOnlyMetaValuesEvenWhereAMergeKeptTexts) {
  auto a = with_video(entry("a", "甲"), "BV1");
  a.summary = "旧释义";
  EXPECT_EQ(apply({a, entry("b", "乙")}, true, "\"v1\""), (BatchCounts{2, 0, 0}));
  EXPECT_EQ(backups(), 0u);  // an empty catalogue is not backed up
  EXPECT_EQ(meta("list_etag"), "\"v1\"");
  EXPECT_EQ(meta("last_full_scan_at"), meta("last_sync_at"));

  // The wiki now lists "a" without its summary and video: the stored row
  // keeps them, and the next syncs see no change in it.
  auto bare = entry("a", "甲");
  // The second pass shows that the kept summary and video do not make the row look changed again
  // at the next listing.
  for (int i = 0; i < 2; ++i) {
    const auto before = table_text();
    EXPECT_EQ(apply({bare, entry("b", "乙")}, false), (BatchCounts{0, 0, 0}));
    EXPECT_EQ(table_text(), before);
  }
  EXPECT_EQ(backups(), 0u);
  // The incremental runs passed no etag, and that clears the stored one instead of leaving "v1" in
  // place.
  EXPECT_EQ(meta("list_etag"), "<none>");
  auto stored = rows().at("a");
  EXPECT_EQ(stored.site->summary, "旧释义");
  EXPECT_EQ(stored.site->source_video->bvid, "BV1");

  // A real change is written, backed up first and counted.
  auto renamed_title = entry("a", "甲二", "2024-06-01T00:00:00Z");
  // "b" is missing from this batch too, but an incremental run does not retire it, so the last
  // count stays 0.
  EXPECT_EQ(apply({renamed_title}, false), (BatchCounts{0, 1, 0}));
  EXPECT_EQ(backups(), 1u);
  EXPECT_EQ(rows().at("a").fields.title, "甲二");
  // Microseconds since 1970: 2024-06-01T00:00:00Z is 1717200000 seconds, times 1000000.
  EXPECT_EQ(meta("watermark"), "1717200000000000");
}

TEST_F(SyncBatch, OlderEntriesAreIgnoredUnlessTheRowIsGone) {
  apply({entry("a", "甲", "2024-05-02T00:00:00Z"), entry("b", "乙")}, true);
  // This revision is a day older than the stored 2024-05-02, so its title is dropped and nothing
  // is counted.
  EXPECT_EQ(apply({entry("a", "旧", "2024-05-01T00:00:00Z")}, false), (BatchCounts{0, 0, 0}));
  EXPECT_EQ(rows().at("a").fields.title, "甲");

  // A full scan without "b" retires it once; a later listing brings it back.
  EXPECT_EQ(apply({entry("a", "甲", "2024-05-02T00:00:00Z")}, true), (BatchCounts{0, 0, 1}));
  EXPECT_TRUE(rows().at("b").gone);
  // "b" is still missing but already gone, so a second full scan does not count it again.
  EXPECT_EQ(apply({entry("a", "甲", "2024-05-02T00:00:00Z")}, true), (BatchCounts{0, 0, 0}));
  // The 2020 revision is older than the stored one of 2024-05-01. A gone row takes it all the
  // same, and coming back counts as an update.
  EXPECT_EQ(apply({entry("b", "乙", "2020-01-01T00:00:00Z")}, false), (BatchCounts{0, 1, 0}));
  EXPECT_FALSE(rows().at("b").gone);
  // The watermark never goes back.
  EXPECT_EQ(meta("watermark"), "1714608000000000");
}

TEST_F(SyncBatch, ARenameNeedsAMatchUniqueBothWays) {
  apply({with_video(entry("old", "老名"), "BV9"), entry("x", "某"), entry("y", "别")}, true);
  // Written by SQL so that the row holds the user's own note and star before the rename; a rename
  // done as delete and insert would lose them.
  ASSERT_TRUE(db::execute(store->conn,
                          "UPDATE memes SET author='{\"edits\":{},\"note\":\"记\",\"risk\":null,"
                          "\"starred\":true,\"hidden\":false}' WHERE site_slug='old'"));
  const auto old_id = rows().at("old").id;

  // Same video, an alias names the old title: the row moves to the new slug.
  auto moved = with_video(entry("new", "新名"), "BV9");
  moved.aliases = {"ＬＡＯ", "老名"};
  // The move counts as one update, with no insert and no retired row; "x" and "y" are listed
  // unchanged.
  EXPECT_EQ(apply({moved, entry("x", "某"), entry("y", "别")}, false), (BatchCounts{0, 1, 0}));
  auto r = rows();
  ASSERT_TRUE(r.contains("new"));
  EXPECT_FALSE(r.contains("old"));
  EXPECT_EQ(r.at("new").id, old_id);
  EXPECT_TRUE(r.at("new").author.starred);
  EXPECT_EQ(r.at("new").fields.aliases, (std::vector<std::string>{"ＬＡＯ", "老名"}));

  // Aliases that point at two vanished rows: no rename, both retired.
  auto p1 = entry("p1", "一");
  p1.aliases = {"某", "别"};
  // "某" and "别" are the titles of "x" and "y", both missing from this full scan. With two
  // candidates "p1" becomes a new row, giving one insert and two retired.
  EXPECT_EQ(apply({moved, p1}, true), (BatchCounts{1, 0, 2}));
  EXPECT_EQ(apply({moved, p1, entry("x", "某"), entry("y", "别")}, true), (BatchCounts{0, 2, 0}));

  // Two new entries pointing at the one row "x": neither takes it over.
  const auto x_id = rows().at("x").id;
  auto q1 = entry("q1", "一一"), q2 = entry("q2", "二二");
  q1.aliases = {"某"};
  // The spaces must be ignored for this alias to match "某". Otherwise "q1" would be the sole match
  // for "x" and would take its row.
  q2.aliases = {"  某 "};
  EXPECT_EQ(apply({moved, p1, q1, q2, entry("y", "别")}, true), (BatchCounts{2, 0, 1}));
  auto after = rows();
  EXPECT_TRUE(after.at("x").gone);
  EXPECT_NE(after.at("q1").id, x_id);
  EXPECT_NE(after.at("q2").id, x_id);

  // Without a common video, an incremental run inserts and keeps the old row.
  auto fresh = entry("z1", "新的");
  fresh.aliases = {"新名"};
  // "新名" is the title of the row "new", but the batch is incremental: leaving that row out does
  // not show that it left the wiki, so an alias alone is not enough to move it.
  EXPECT_EQ(apply({fresh}, false), (BatchCounts{1, 0, 0}));
  EXPECT_FALSE(rows().at("new").gone);
}

TEST_F(SyncBatch, AFailedWriteLeavesNothing) {
  apply({entry("a", "甲")}, true, "\"v1\"");
  // The trigger refuses just the insert of "b". The update of "a" in the same batch would succeed
  // by itself, so the checks below show that both share one transaction.
  ASSERT_TRUE(
      store->conn.exec("CREATE TRIGGER no_b BEFORE INSERT ON memes WHEN NEW.site_slug='b' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  // Called directly because apply() would record the expected failure as a test failure.
  auto failed = apply_sync_batch(
      *store, {entry("a", "改", "2025-01-01T00:00:00Z"), entry("b", "乙")}, true, "\"v2\"");
  ASSERT_FALSE(failed);
  EXPECT_EQ(rows().at("a").fields.title, "甲");
  EXPECT_FALSE(rows().contains("b"));
  EXPECT_EQ(meta("list_etag"), "\"v1\"");
}

}  // namespace
}  // namespace quillstead::memes::batch_test

namespace quillstead::memes::batch_test {
namespace {

TEST(SiteDocuments, WrittenAsTheValueWriterWritesThem) {
  // The quote, backslash, newline, tab and control character need escaping in JSON, so the two
  // writers have to agree on how each is escaped.
  SiteEntry s = entry("a\"b\\c", "标题\n\t\x01", "2024-05-01T12:00:00Z");
  s.aliases = {"别名", "é"};
  s.tags = {"2016"};
  for (bool video : {false, true}) {
    if (video) s.source_video = Video{"BV1", "视\"频", "", "2016-02-03"};
    // An ordered object keeps the order of insertion, so the assignments below also fix the order
    // of keys that write_site_json must produce.
    json::OrderedJson o = json::OrderedJson::object();
    o["slug"] = s.slug;
    o["title"] = s.title;
    o["summary"] = s.summary;
    o["aliases"] = s.aliases;
    o["keywords"] = s.keywords;
    o["tags"] = s.tags;
    // The key is set even without a video, so the first pass checks that the writer does not leave
    // it out.
    o["source_video"] = s.source_video ? video_json(*s.source_video) : json::OrderedJson();
    o["updated_at"] = s.updated_at;
    EXPECT_EQ(write_site_json(s), json::compact_text(o));
    EXPECT_EQ(parse_site(write_site_json(s)).value(), s);
    const Fields f = fields_from_site(s);
    EXPECT_EQ(fields_to_json(f), fields_text(f));
  }
}

}  // namespace
}  // namespace quillstead::memes::batch_test
