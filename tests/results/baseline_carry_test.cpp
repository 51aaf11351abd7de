// A chapter text stored over an analysed chapter without an exact rename
// (the undo of a rename whose target text differs): the baseline moves to
// the new text and takes its candidate sources and observations along.
#include <gtest/gtest.h>

#include <string>

#include "changes_book.h"
#include "lore/entity_schema.h"
#include "rename/rename_apply.h"
#include "results/move_sources.h"

namespace quillstead::ai::results {
namespace {

// Offsets in these tests count UTF-8 bytes, three to each Chinese character or full stop. The old
// first line spans 0 to 18 and the second 19 to 37, after the line break. kNew puts 10 bytes in
// front of the kept line.
constexpr const char* kOld = "苏晚是弟子。\n林墨十六岁。";
constexpr const char* kNew = "楔子。\n苏晚是弟子。\n林墨长大了。";

class BaselineCarry : public ChangesBook {
 protected:
  void SetUp() override {
    lore::install_field_catalogue();
    chapter(1, kOld);
    // The hash and source text must be those of kOld, the text the chapter is changed from: a
    // baseline of another text is left alone, as the second test shows.
    run("INSERT INTO ai_chapters (chapter_id, text_hash, source_text) VALUES (1, '" +
            text::text_fingerprint(kOld) + "', ?1)",
        kOld);
    run("INSERT INTO ai_candidates (id, type, name, fields) VALUES (4, 'person', '苏晚', "
        "'[[\"身份\",\"弟子\"]]'), (5, 'person', '林墨', '[[\"年龄\",\"十六\"]]')");
    // Each candidate gets a placeholder row, with no chapter and no payload, and a located row
    // whose payload records what that passage contributed.
    run("INSERT INTO ai_candidate_sources (id, candidate_id, chapter_id, source_start, source_end, "
        "payload) VALUES (1, 4, NULL, 0, 0, ''), (2, 4, 1, 0, 18, ?1), (3, 5, NULL, 0, 0, ''), "
        "(4, 5, 1, 19, 37, '{\"name\":\"林墨\",\"kind\":\"person\",\"aliases\":[],\"brief\":\"\","
        "\"fields\":[[\"年龄\",\"十六\"]],\"links\":[],\"parent\":\"\"}')",
        "{\"name\":\"苏晚\",\"kind\":\"person\",\"aliases\":[],\"brief\":\"\",\"fields\":[["
        "\"身份\","
        "\"弟子\"]],\"links\":[],\"parent\":\"\"}");
    run("INSERT INTO ai_observations (id, name, kind, field, value, chapter_id, quote, "
        "source_start) VALUES (1, '苏晚', 'person', '身份', '弟子', 1, '苏晚是弟子。', 9), "
        "(2, '林墨', 'person', '年龄', '十六', 1, '林墨十六岁。', 25)");
  }
  // The catalogue is set without a connection, so it outlives the book and has to be emptied here.
  void TearDown() override { lore::set_field_catalogue({}); }
};

TEST_F(BaselineCarry, StoredTextWithoutReplacementCarriesSourcesAndObservations) {
  auto stored = rename::store_renamed_chapter(conn, 1, kOld, kNew, std::nullopt);
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(rows("SELECT source_text, text_hash = '" + text::text_fingerprint(kNew) +
                 "' FROM ai_chapters"),
            std::string(kNew) + "|1");
  // The kept line's passage follows the inserted line; the rewritten one is gone.
  EXPECT_EQ(rows("SELECT id, source_start, source_end FROM ai_candidate_sources WHERE chapter_id "
                 "IS NOT NULL"),
            "2|10|28");
  // The value 弟子 stood at byte 9 and moves by the 10 inserted bytes to 19. Observation 2 quoted
  // the rewritten line and is gone.
  EXPECT_EQ(rows("SELECT id, source_start FROM ai_observations"), "1|19");
  // Candidate 5 lost its only located passage, so its age field goes, but the row itself stays.
  EXPECT_EQ(rows("SELECT id, fields FROM ai_candidates ORDER BY id"),
            "4|[[\"身份\",\"弟子\"]];5|[]");
  EXPECT_EQ(text("SELECT value FROM meta WHERE key = 'ai_changes_dirty'"), "1");
}

TEST_F(BaselineCarry, BaselineOfAnotherTextStaysAsItWas) {
  const std::string before = rows("SELECT * FROM ai_chapters") + "#" +
                             rows("SELECT * FROM ai_candidate_sources") + "#" +
                             rows("SELECT * FROM ai_observations");
  // The old text given here is not the one the baseline holds. That counts as success with nothing
  // to do, not as an error, so all three tables must read the same afterwards.
  auto carried = carry_baseline_to_text(conn, 1, "别的旧文。", kNew);
  ASSERT_TRUE(carried) << carried.error().debug();
  EXPECT_EQ(rows("SELECT * FROM ai_chapters") + "#" + rows("SELECT * FROM ai_candidate_sources") +
                "#" + rows("SELECT * FROM ai_observations"),
            before);
}

}  // namespace
}  // namespace quillstead::ai::results
