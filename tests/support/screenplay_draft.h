// Screenplay page commands on the whole application: a novel book with a
// blank screenplay draft in its own file, made current; episodes written
// into that file from scenes, and a conversion's undo record taken the way
// the conversion takes it (a safety copy first, the record after).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "prefs/prefs.h"
#include "script/conversion_undo.h"
#include "script/scene_blocks.h"
#include "support/book_commands.h"
#include "support/script_scenes.h"
#include "work/companion.h"
#include "work/safety_copy.h"

namespace quillstead::testing {

class ScreenplayDraftTest : public BookCommandsTest {
 protected:
  void SetUp() override {
    BookCommandsTest::SetUp();
    auto made = call("draft_create", {{"title", "剧"}, {"blank", true}, {"copyDirad", false}});
    ASSERT_TRUE(made.ok) << made.value.dump();
    draft = made.value.get<std::int64_t>();
    ASSERT_TRUE(call("draft_set_current", {{"draftId", draft}}).ok);
    auto main = db::Connection::open(book, db::Connection::Mode::ReadOnly);
    ASSERT_TRUE(main);
    auto files = work::list_draft_files(*main);
    ASSERT_TRUE(files && !files->empty());
    auto path = work::resolve_draft_path(book, files->front().entry);
    ASSERT_TRUE(path);
    draft_path = *path;
    auto first = db::query_int64(*main, "SELECT id FROM live_chapters WHERE draft_id=1");
    ASSERT_TRUE(first && *first);
    novel_chapter = **first;
    // Episodes come from the tests alone, numbered from 1.
    draft_sql("UPDATE chapters SET deleted_at='2026-01-01T00:00:00Z' WHERE draft_id=" +
              std::to_string(draft));
    const auto& folders = app.shell().folders();
    backup_root = backup::backup_root_dir(folders, prefs::load_prefs(folders.config));
  }

  Answer on_draft(const std::string& cmd, nlohmann::json extra = nlohmann::json::object()) {
    return call(cmd, std::move(extra), draft);
  }
  db::Connection draft_file() {
    auto c = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(c);
    return std::move(*c);
  }
  void draft_sql(const std::string& sql) {
    auto c = draft_file();
    ASSERT_TRUE(c.exec(sql)) << sql;
  }
  std::int64_t draft_int(const std::string& sql) {
    auto c = draft_file();
    auto v = db::query_int64(c, sql);
    return v && *v ? **v : -1;
  }
  // A new episode holding `scenes`, after the draft's others.
  std::int64_t add_episode(const std::vector<script::Scene>& scenes, const std::string& title) {
    auto made = on_draft("create_chapter", {{"draftId", draft}, {"title", title}});
    EXPECT_TRUE(made.ok) << made.value.dump();
    const auto id = made.value["id"].get<std::int64_t>();
    const auto text = script::script_lines_text(scenes);
    auto c = draft_file();
    EXPECT_TRUE(db::execute(c, "UPDATE chapters SET content=?2, script_lines=?3 WHERE id=?1", id,
                            text.text, script::write_script_lines(text.lines)));
    return id;
  }
  // The copy a conversion takes before it writes anything.
  std::filesystem::path take_copy() {
    auto c = draft_file();
    auto copy = work::safety_backup(c, book, backup_root, "转换前");
    EXPECT_TRUE(copy) << (copy ? "" : copy.error().debug());
    return copy ? *copy : std::filesystem::path();
  }
  // The record a finished conversion leaves: the copy, the setting tables as
  // they are now and the generated episodes' hashes.
  void record_conversion(const std::filesystem::path& copy, const std::vector<std::int64_t>& ids) {
    auto c = draft_file();
    script::ConversionUndo record;
    record.path = copy.string();
    auto signature = script::setting_tables_signature(c, false);
    ASSERT_TRUE(signature);
    record.signature = *signature;
    for (auto id : ids) ASSERT_TRUE(script::note_episode_in_undo(record, c, id));
    ASSERT_TRUE(script::save_conversion_undo(record, c));
  }

  std::int64_t draft = 0;
  std::int64_t novel_chapter = 0;
  std::filesystem::path draft_path;
  std::filesystem::path backup_root;
};

}  // namespace quillstead::testing
