// A novel book and a screenplay draft's own file beside it, both made by the
// real creation and migration code, and a running conversion on the draft
// file as the conversion start leaves it in the open book's slot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/conversion_job.h"
#include "convert/run_state.h"
#include "db/sqlite.h"
#include "support/fixture_book.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace quillstead::testing {

class ConversionBooks : public ::testing::Test {
 protected:
  ConversionBooks()
      : novel_path(dir.path() / "书.dirad"),
        draft_path(dir.path() / "剧.dirad"),
        novel(make_book(novel_path)),
        draft(make_book(draft_path, "剧", true)) {
    draft_id = int_of(draft, "SELECT id FROM drafts WHERE kind='script'");
    first_novel_chapter = int_of(novel, "SELECT id FROM live_chapters WHERE draft_id=1");
  }

  // A novel chapter after the others, with `content`.
  std::int64_t add_novel_chapter(const std::string& title, const std::string& content) {
    auto st = novel.prepare(
        "INSERT INTO chapters (volume_id, draft_id, title, content, sort) VALUES ((SELECT id FROM "
        "volumes WHERE draft_id=1 LIMIT 1), 1, ?1, ?2, (SELECT max(sort)+1 FROM chapters)) "
        "RETURNING id");
    EXPECT_TRUE(st.has_value());
    st->bind(1, title);
    st->bind(2, content);
    auto row = st->step();
    EXPECT_TRUE(row && *row);
    return st->int64(0);
  }

  // A job of one whole novel chapter; with `plan`, an episode of the plan.
  convert::ConversionJob job_of(std::int64_t chapter, const std::string& title,
                                const std::string& text,
                                std::optional<script::EpisodePlan> plan = std::nullopt) {
    convert::ConversionJob job;
    job.kind = convert::JobKind::WholeChapters;
    job.source = {chapter, title, text};
    job.source_chapter_ids = {chapter};
    job.planned_episode = std::move(plan);
    return job;
  }

  // The running conversion as the start leaves it, on a connection of its
  // own to the draft file.
  work::ScriptRun running(std::shared_ptr<convert::RunShared> shared,
                          std::optional<script::ConversionUndo> undo) {
    shared->draft_id = draft_id;
    work::ScriptRun slot;
    auto& run = slot.run.emplace();
    run.shared = std::move(shared);
    run.undo = std::move(undo);
    run.batch = {7, 0, 3, 0};
    auto conn = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
    EXPECT_TRUE(conn.has_value());
    if (conn) run.connection = std::move(*conn);
    return slot;
  }

  TempDir dir;
  std::filesystem::path novel_path;
  std::filesystem::path draft_path;
  db::Connection novel;
  db::Connection draft;
  std::int64_t draft_id = 0;
  std::int64_t first_novel_chapter = 0;
};

}  // namespace quillstead::testing
