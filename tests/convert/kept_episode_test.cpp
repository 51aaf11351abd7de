// The episode kept for the screenplay page: shared while nothing it reads
// changed, and its answer the one read afresh after each kind of change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/episode_answer.h"
#include "convert/script_chapter.h"
#include "support/conversion_books.h"

namespace quillstead::convert {
namespace kept_episode_test {
namespace {

class KeptEpisode : public testing::ConversionBooks {
 protected:
  std::string answer(db::Connection& conn, std::int64_t episode) {
    auto view = load_episode_for_conversion(novel_path.string(), nullptr, conn, episode);
    EXPECT_TRUE(view) << (view ? "" : view.error().debug());
    if (!view) return {};
    auto text = serialize_script_episode(std::move(*view));
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  // Read inside a write transaction, where nothing is kept nor shared.
  std::string fresh(std::int64_t episode) {
    testing::exec_ok(draft, "BEGIN IMMEDIATE");
    auto text = answer(draft, episode);
    testing::exec_ok(draft, "ROLLBACK");
    return text;
  }
  std::int64_t episode() {
    auto id = create_script_chapters(job_of(first_novel_chapter, "第一章", std::string(300, 'x')),
                                     draft, draft_id);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
};

TEST_F(KeptEpisode, SharedWhileNothingChanged) {
  const auto id = episode();
  auto a = kept_written_episode(draft, id);
  auto b = kept_written_episode(draft, id);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  testing::exec_ok(draft, "BEGIN IMMEDIATE");
  auto writing = kept_written_episode(draft, id);
  testing::exec_ok(draft, "ROLLBACK");
  ASSERT_TRUE(writing);
  EXPECT_NE(*writing, *a);
}

TEST_F(KeptEpisode, EachChangeItReadsShowsThroughThisConnectionAndAnother) {
  const auto id = episode();
  const std::string where = " WHERE id=" + std::to_string(id);
  const std::string adaptation = " WHERE chapter_id=" + std::to_string(id);
  // Each pass changes every one of them again.
  const auto cases = [&](int pass) {
    const std::string n = std::to_string(pass);
    return std::vector<std::string>{
        "UPDATE chapters SET content=content||'\n林照推门进来。'" + where,
        "UPDATE chapters SET title='第九集 名" + n + "'" + where,
        std::string("UPDATE script_adaptations SET fidelity='") +
            (pass ? "faithful" : "cinematic") + "'" + adaptation,
        "UPDATE script_adaptations SET source_start_offset=" + n + "+3, source_end_offset=30" +
            adaptation,
        pass ? "INSERT INTO script_sources(chapter_id, source_draft_id, source_chapter_id) "
               "VALUES(" +
                   std::to_string(id) + ", 1, " + std::to_string(first_novel_chapter) + ")"
             : "DELETE FROM script_sources" + adaptation,
    };
  };
  auto other = db::Connection::open(draft_path, db::Connection::Mode::ReadWrite);
  ASSERT_TRUE(other);
  for (const bool elsewhere : {false, true})
    for (const auto& sql : cases(elsewhere ? 1 : 0)) {
      SCOPED_TRACE(sql + (elsewhere ? " (another connection)" : ""));
      const auto before = answer(draft, id);
      testing::exec_ok(elsewhere ? *other : draft, sql);
      const auto now = answer(draft, id);
      EXPECT_NE(now, before) << "the change shows";
      EXPECT_EQ(now, fresh(id));
    }
}

}  // namespace
}  // namespace kept_episode_test
}  // namespace quillstead::convert
