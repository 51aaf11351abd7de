// A scan report on a real book: the registry fixture's chapters, with
// helpers that store scenes, candidate clues and the report row through the
// report store itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foreshadow/anchors.h"
#include "foreshadow/row_edit_fixture.h"
#include "foreshadow/scan/report_store.h"
#include "foreshadow_scan/source/picked_chapters.h"

namespace quillstead::testing {

// Builds report rows in steps that depend on each other: passage() cuts a ScanPassage out of a
// chapter's stored text, scene() stores one and returns the scene id, and candidate() hangs a clue
// on that id. The passage() here hides the base fixture's, which returns a SourceInput instead.
// choose() writes its row with plain SQL. Helpers that return an id answer 0 after recording a
// failure, so a test runs on past it.
class ScanReportFixture : public RegistryFixture {
 protected:
  std::string title_of(std::int64_t chapter) {
    auto t =
        db::query_value<std::string>(conn, "SELECT title FROM chapters WHERE id = ?1", chapter);
    return t && *t ? **t : std::string();
  }

  // The passage of the `nth` occurrence of `quote` on the chapter's current text.
  foreshadow::scan::ScanPassage passage(std::int64_t chapter, const std::string& quote,
                                        int nth = 0) {
    const auto text = content_of(chapter);
    const auto start = start_of(chapter, quote, nth);
    // Offsets are UTF-16 units with an exclusive end: "捡到一枚铜钱" in chapter 10 starts at 5 and is 6
    // units long, so it ends at 11.
    return {chapter,
            title_of(chapter),
            quote,
            start,
            start + text::utf16_length(quote),
            foreshadow::anchor_source_hash(text),
            foreshadow::find_unique_occurrence(text, quote).has_value()};
  }

  std::int64_t scene(const foreshadow::scan::ScanPassage& p, std::uint64_t position,
                     const std::string& title = "铜钱的来历", const std::string& kind = "reveal") {
    // The lookup comes first so that a passage stored before updates its row; with nothing found,
    // nullopt asks the store for a new one.
    auto found = foreshadow::scan::find_report_scene(conn, p);
    EXPECT_TRUE(found);
    auto id = foreshadow::scan::store_report_scene(conn, found ? *found : std::nullopt,
                                                   {p, kind, title, "早些埋下铜钱"}, position);
    EXPECT_TRUE(id) << (id ? "" : id.error().data());
    return id ? *id : 0;
  }

  std::int64_t candidate(std::int64_t scene_id, const foreshadow::scan::ScanPassage& p,
                         std::optional<std::uint64_t> position, const std::string& kind = "direct",
                         const std::string& reason = "先写了铜钱") {
    auto id = foreshadow::scan::store_report_clue(conn, scene_id, p, kind, reason, position);
    EXPECT_TRUE(id) << (id ? "" : id.error().data());
    return id ? *id : 0;
  }

  // The report row over `ids` with the fingerprint of their current text.
  void report(const std::vector<std::int64_t>& ids) {
    auto positions = foreshadow::load_chapter_positions(conn, true);
    ASSERT_TRUE(positions);
    auto run = ai::foreshadow::load_picked_chapters(*positions, conn, ids);
    // Checks both the call and its optional result before the fingerprint is read. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(run && *run);
    ASSERT_TRUE(foreshadow::scan::store_report_row(conn, ai::foreshadow::chapter_ids_json(ids),
                                                   (*run)->fingerprint));
  }

  // A second call for the same clue replaces both values, so leaving out `manual` sets it back to
  // 0.
  void choose(std::int64_t clue_id, std::optional<int> selected, int manual = 0) {
    ASSERT_TRUE(db::execute(conn,
                            "INSERT INTO foreshadow_clue_choices (clue_id, selected, manual) "
                            "VALUES (?1, ?2, ?3) ON CONFLICT(clue_id) DO UPDATE SET "
                            "selected = excluded.selected, manual = excluded.manual",
                            clue_id, selected, manual));
  }
};

}  // namespace quillstead::testing
