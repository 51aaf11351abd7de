// Undoing a conversion on the whole application, from a safety copy taken as
// the conversion takes it: what comes back, what goes, and every refusal
// leaving the draft, its record and the copy as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/run_state.h"
#include "convert/undo_restore.h"
#include "session/app_state.h"
#include "support/fixture_book.h"
#include "support/screenplay_draft.h"
#include "support/script_text.h"
#include "work/connection.h"
#include "work/open_book.h"

namespace quillstead::commands {
namespace script_conversion_undo_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::action_line;
using testing::headed_scene;

// 2026-12-31T09:30:05Z
constexpr std::int64_t kNowMicros = 1798709405LL * 1000000;

class ConversionUndo : public testing::ScreenplayDraftTest {
 protected:
  void SetUp() override {
    ScreenplayDraftTest::SetUp();
    app.shell().state<session::AppState>().wall_clock.micros_source = [] { return kNowMicros; };
    draft_sql("INSERT INTO entities(id, type, name) VALUES(500, 'person', '李明')");
    older = take_copy();
    copy = take_copy();
    // What the conversion writes after its copy: a card, a changed card and
    // an episode.
    draft_sql(
        "INSERT INTO entities(id, type, name, origin_entity_id) VALUES(501, 'person', '王五', "
        "7); UPDATE entities SET name='李明远' WHERE id=500");
    episode = add_episode({headed_scene("s1", {action_line("他转身离开。")})}, "第1集");
    record_conversion(copy, {episode});
  }
  testing::Answer undo() { return on_draft("script_conversion_undo"); }
  std::string record() {
    auto c = draft_file();
    auto v = db::query_text(c, "SELECT value FROM meta WHERE key='script_conversion_undo'");
    return v && *v ? **v : std::string();
  }
  void point_record_at(const std::string& path) {
    draft_sql("UPDATE meta SET value=json_set(value, '$.path', " + testing::sql_text(path) +
              ") WHERE key='script_conversion_undo'");
  }
  // The refusal with exactly `text`; the draft file, its record and the copy
  // byte for byte as they were.
  void expect_refused(const std::string& what, const std::string& text) {
    const auto draft_before = testing::file_bytes(draft_path);
    const auto copy_before = testing::file_bytes(copy);
    const auto record_before = record();
    auto a = undo();
    EXPECT_FALSE(a.ok) << what;
    EXPECT_EQ(a.value, text) << what;
    EXPECT_TRUE(testing::file_bytes(draft_path) == draft_before) << what;
    EXPECT_TRUE(testing::file_bytes(copy) == copy_before) << what;
    EXPECT_EQ(record(), record_before) << what;
  }

  fs::path older;
  fs::path copy;
  std::int64_t episode = 0;
};

TEST_F(ConversionUndo, TheDraftGoesBackToBeforeTheConversion) {
  const auto quality = on_draft("script_quality");
  ASSERT_TRUE(quality.ok && !quality.value.empty()) << quality.value.dump();
  ASSERT_TRUE(on_draft("script_quality_ignore", {{"key", quality.value[0]["key"]}}).ok);
  const auto kept = add_episode({}, "留着");
  const std::string kept_key = "script_quality:" + std::to_string(kept) + ":0123456789abcdef";
  ASSERT_TRUE(on_draft("script_quality_ignore", {{"key", kept_key}}).ok);

  auto a = undo();
  ASSERT_TRUE(a.ok) << a.value.dump();
  EXPECT_EQ(a.value, nullptr);
  const std::string n = std::to_string(episode);
  EXPECT_EQ(draft_int("SELECT deleted_at='2026-12-31T09:30:05Z' FROM chapters WHERE id=" + n), 1);
  // The cards take SQLite's datetime form, the episode the ISO form.
  EXPECT_EQ(draft_int("SELECT deleted_at='2026-12-31 09:30:05' AND origin_entity_id IS NULL "
                      "FROM entities WHERE id=501"),
            1);
  EXPECT_EQ(draft_int("SELECT name='李明' AND deleted_at IS NULL FROM entities WHERE id=500"), 1);
  EXPECT_EQ(record(), "");
  // The trashed episode's ignored reminders go; a live chapter's stay.
  EXPECT_EQ(draft_int("SELECT count(*) FROM settings WHERE key GLOB 'script_quality:" + n + ":*'"),
            0);
  EXPECT_EQ(draft_int("SELECT count(*) FROM settings WHERE key GLOB 'script_quality:*'"), 1);
  EXPECT_EQ(draft_int("SELECT count(*) FROM settings WHERE key=" + testing::sql_text(kept_key)), 1);
  // The copy used stays as the way back; the draft's older one is gone.
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(on_draft("script_quality").value, json::array());

  auto again = undo();
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "没有可撤销的转换");
}

TEST_F(ConversionUndo, RefusalsChangeNothing) {
  const std::string gone = "找不到转换前的备份，可手动删除生成的集";
  const fs::path folder = copy.parent_path();

  point_record_at((folder / "不在这里.dirad").string());
  expect_refused("a missing copy", gone);

  fs::create_directory(folder / "夹.dirad");
  point_record_at((folder / "夹.dirad").string());
  expect_refused("a folder", gone);

  fs::create_symlink(copy, folder / "链.dirad");
  point_record_at((folder / "链.dirad").string());
  expect_refused("a symbolic link", gone);

  const fs::path outside = app.root() / "别处.dirad";
  fs::copy_file(copy, outside);
  point_record_at(outside.string());
  expect_refused("a copy outside the book's backup folder", gone);

  point_record_at("相对/路径.dirad");
  expect_refused("a relative path", gone);

  // The book's main file is another draft of the work.
  const fs::path other = folder / "长夜 转换前 别稿.dirad";
  fs::copy_file(book, other);
  point_record_at(other.string());
  expect_refused("another draft's copy", "转换前的备份不属于这份稿");

  point_record_at(copy.string());
  draft_sql("UPDATE chapters SET content=content || '改' WHERE id=" + std::to_string(episode));
  expect_refused("an edited episode", "转换后的剧集、设定或故事脉络已改动，可手动删除生成的集");
  EXPECT_TRUE(fs::exists(older));
}

TEST_F(ConversionUndo, NotWhileTheDraftIsBeingConverted) {
  auto& state = app.shell().state<session::AppState>();
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto& run = convert::script_run_slot(*state.book_slot.value).run.emplace();
    auto shared = std::make_shared<convert::RunShared>();
    shared->draft_id = draft;
    run.shared = shared;
    run.current_episode = episode;
  }
  expect_refused("a running conversion", "这一集正在生成，请等它结束或先取消");
  std::lock_guard lock(state.book_slot.mutex);
  convert::script_run_slot(*state.book_slot.value).run.reset();
}

TEST_F(ConversionUndo, PruningKeepsWhatIsNamedAndWhatIsNotTheDrafts) {
  const fs::path folder = copy.parent_path();
  const auto newest = take_copy();
  const fs::path other = folder / "长夜 转换前 别稿.dirad";  // the novel's, not this draft's
  fs::copy_file(book, other);
  const fs::path unrelated = folder / "长夜 备份.dirad";
  fs::copy_file(copy, unrelated);
  auto c = draft_file();
  EXPECT_EQ(convert::prune_conversion_backups(c, {book, backup_root}, {copy, newest}), 1u);
  EXPECT_FALSE(fs::exists(older));
  for (const auto& stays : {copy, newest, other, unrelated})
    EXPECT_TRUE(fs::exists(stays)) << stays;
}

TEST_F(ConversionUndo, PruningReadsAgainACopyNotAsItWasWhenSeen) {
  const fs::path other = copy.parent_path() / "长夜 转换前 别稿.dirad";  // the novel's
  fs::copy_file(book, other);
  auto c = draft_file();
  const convert::BackupPlace place{book, backup_root};
  convert::CopyIdentities seen;
  EXPECT_EQ(convert::prune_conversion_backups(c, place, {copy}, &seen), 1u);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_EQ(convert::prune_conversion_backups(c, place, {copy}, &seen), 0u);
  EXPECT_TRUE(fs::exists(other));

  // The same name now holds a copy of this draft, written later: it goes.
  const auto written = fs::last_write_time(other);
  fs::remove(other);
  fs::copy_file(copy, other);
  fs::last_write_time(other, written + std::chrono::seconds(5));
  EXPECT_EQ(convert::prune_conversion_backups(c, place, {copy}, &seen), 1u);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(fs::exists(copy));
}

// A copy noted as another draft's is left unopened while it stands as noted:
// here it holds this draft, so a pruning that opened it would remove it.
// Written again since, it is read again and goes.
TEST_F(ConversionUndo, PruningTrustsANotedCopyOnlyAsItWasNoted) {
  auto c = draft_file();
  const convert::BackupPlace place{book, backup_root};
  convert::CopyIdentities seen;
  {
    auto novel = work::open_work_readonly(book);
    ASSERT_TRUE(novel);
    convert::note_draft_copy(*novel, older, seen);
  }
  ASSERT_EQ(seen.copies.size(), 1u);
  EXPECT_EQ(convert::prune_conversion_backups(c, place, {copy}, &seen), 0u);
  EXPECT_TRUE(fs::exists(older));

  fs::last_write_time(older, fs::last_write_time(older) + std::chrono::seconds(5));
  EXPECT_EQ(convert::prune_conversion_backups(c, place, {copy}, &seen), 1u);
  EXPECT_FALSE(fs::exists(older));
}

// A copy noted under the draft's own ids is still read and removed by the
// draft's next pruning.
TEST_F(ConversionUndo, PruningRemovesACopyNotedAsTheDrafts) {
  auto c = draft_file();
  convert::CopyIdentities seen;
  convert::note_draft_copy(c, older, seen);
  ASSERT_EQ(seen.copies.size(), 1u);
  EXPECT_EQ(convert::prune_conversion_backups(c, {book, backup_root}, {copy}, &seen), 1u);
  EXPECT_FALSE(fs::exists(older));
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(ConversionUndo, NothingToUndo) {
  draft_sql("DELETE FROM meta WHERE key='script_conversion_undo'");
  auto a = undo();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "没有可撤销的转换");
}

}  // namespace
}  // namespace script_conversion_undo_test
}  // namespace quillstead::commands
