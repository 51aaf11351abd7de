// A real book open in a book slot of its own, with a run registered in a real
// registry and a scripted model, for calling one phase of a run directly.
// The fixture's `conn` writes the book as setup; `in_book` writes through the
// open book's connection, as a command would while a request is out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai_run/context.h"
#include "ai_run/registry.h"
#include "llm/scripted_provider.h"
#include "run_book.h"
#include "support/rows.h"
#include "work/open_book.h"

namespace quillstead::ai::run {

class RunPhaseBook : public RunBook {
 protected:
  BookSlot slot;
  RegistrySlot registry;
  std::shared_ptr<testing::ScriptedProvider> provider =
      std::make_shared<testing::ScriptedProvider>();
  work::BookToken token = work::new_book_token();

  void open_book() {
    auto book = std::make_unique<work::OpenBook>();
    book->path = path;
    book->draft_file = path;
    book->token = token;
    auto c = db::Connection::open(path, db::Connection::Mode::ReadWrite);
    ASSERT_TRUE(c) << c.error().debug();
    book->conn = std::move(*c);
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(book);
  }
  // A run registered as starting in the extraction, as a run with stored
  // results reaches the later phases.
  RunContext context() {
    if (!slot.value) open_book();
    auto registered =
        begin_ai_run(registry, path.string(), RunWork{.extraction_tasks = 1, .extract_steps = 1});
    EXPECT_TRUE(registered && *registered);
    return new_run_context({nullptr, path.string(), token}, registry, slot, provider, **registered,
                           {"extract", 1});
  }
  // Lets the next context register a run of its own.
  void end_run() {
    std::lock_guard lock(registry.mutex);
    registry.value.current.reset();
  }
  void in_book(const std::string& sql) {
    std::lock_guard lock(slot.mutex);
    ASSERT_TRUE(slot.value);
    auto r = slot.value->conn.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().debug();
  }
  RunProgress progress() {
    std::lock_guard lock(registry.mutex);
    EXPECT_TRUE(registry.value.current);
    return registry.value.current ? registry.value.current->progress : RunProgress{};
  }
  std::vector<std::string> jobs() {
    return testing::rows_of(conn,
                            "SELECT chapter_from, chapter_to, status, result_json, cost_fen "
                            "FROM ai_jobs ORDER BY id");
  }
  ChapterSelection selection_of(const std::vector<std::int64_t>& ids) {
    auto loaded = load_selected_chapters(conn, ids);
    EXPECT_TRUE(loaded && *loaded) << (loaded ? "" : loaded.error().debug());
    return loaded && *loaded ? std::move(**loaded) : ChapterSelection{};
  }
};

}  // namespace quillstead::ai::run
