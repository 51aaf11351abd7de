// A real book for planning analysis runs: chapters of the main draft with
// their extraction baselines, ignored edits, categories and detected changes,
// written by plain SQL.
#pragma once

#include <cstdint>
#include <string>

#include "ai_run/prepare.h"
#include "results/changes_book.h"

namespace quillstead::ai::run {

class RunBook : public results::ChangesBook {
 protected:
  // The extraction baseline alone, taken on `source` (the chapter's content
  // when empty), hashed as `hash` when given.
  void baseline(std::int64_t id, const std::string& source, std::int64_t categories = 0,
                std::int64_t ignore_generation = 0, const std::string& hash = "") {
    const std::string h = hash.empty() ? text::text_fingerprint(source) : hash;
    run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text, ignore_generation, "
        "custom_entity_type_count) VALUES (" +
            std::to_string(id) + ", '" + h + "', ?1, " + std::to_string(ignore_generation) + ", " +
            std::to_string(categories) + ")",
        source);
  }
  void ignored(std::int64_t id, const std::string& source, std::int64_t generation) {
    run("INSERT INTO ai_chapter_ignores (chapter_id, source_text, generation) VALUES (" +
            std::to_string(id) + ", ?1, " + std::to_string(generation) + ")",
        source);
  }
  void category(const std::string& label) {
    auto made = lore::insert_custom_entity_type(conn, label, lore::TypeTarget::Main);
    ASSERT_TRUE(made) << made.error().debug();
  }
  PreparedRun prepare(const std::optional<std::vector<std::int64_t>>& ids = std::nullopt,
                      const ModuleChoice& modules = std::nullopt, AiRunMode mode = AiRunMode::New) {
    auto run = prepare_run_for_selection(conn, mode, ids, modules);
    EXPECT_TRUE(run) << run.error().debug();
    return run ? std::move(*run) : PreparedRun{};
  }
  static const ExtractionTask* task_of(const PreparedRun& run, std::int64_t id) {
    for (const auto& t : run.extraction_tasks)
      if (t.chapter.chapter_id == id) return &t;
    return nullptr;
  }
  static std::vector<std::string> pieces_of(const PreparedRun& run, std::int64_t id) {
    std::vector<std::string> out;
    for (const auto& batch : run.batches)
      for (const auto& p : batch)
        if (p.chapter_id == id) out.push_back(p.text);
    return out;
  }
};

}  // namespace quillstead::ai::run
