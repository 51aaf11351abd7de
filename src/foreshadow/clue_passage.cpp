/*
 * Registers a selected passage as a further source of an existing clue group. The passage is
 * checked against its chapter and compared by cover_of with the clue passages already there; when
 * it is clear of them it gets an anchor and a new clue, which merge_clue_groups folds into the
 * group. One chapter cache serves both the check and the locating of registered passages.
 */
#include "foreshadow/clue_passage.h"

#include <string>

#include "foreshadow/anchors.h"
#include "foreshadow/clue_merge.h"
#include "foreshadow/registry.h"
#include "foreshadow/registry_base.h"

namespace quillstead::foreshadow {

namespace {

// The clue passages registered in one chapter, each with the group that
// holds it.
constexpr std::string_view kChapterCluePassages =
    "SELECT c.clue_id, a.id, a.chapter_ref, a.chapter_id, a.chapter_title, a.quote, "
    "a.start_offset, "
    "a.end_offset, a.source_hash, a.unique_quote, p.quote, p.start_offset, p.end_offset, "
    "p.source_hash, p.removed_quote FROM foreshadow_registry_anchors a "
    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id = a.id "
    "JOIN foreshadow_registry_clue_sources c ON c.anchor_id = a.id WHERE a.chapter_ref = ?1";

struct CluePassage {
  std::int64_t group = 0;
  AnchorRow anchor;
};

// add_passage_to_clue refuses Other, writes nothing for Own and Inside, and goes on to register
// the passage for None.
enum class Cover { None, Own, Other, Inside };

// How the new span meets the passages already registered in its chapter:
// inside one of the clue's own, overlapping one of its own, overlapping
// another clue's, or clear of all.
std::expected<Cover, AppError> cover_of(db::Connection& conn, ChapterCache& cache,
                                        std::int64_t clue_id, const CheckedPassage& passage) {
  auto rows = db::query_all(
      conn, kChapterCluePassages,
      [](const db::Statement& st) -> std::expected<CluePassage, AppError> {
        auto anchor = read_anchor_row(st, 1);
        if (!anchor) return std::unexpected(std::move(anchor.error()));
        return CluePassage{st.int64(0), std::move(*anchor)};
      },
      passage.chapter_id);
  if (!rows) return std::unexpected(std::move(rows.error()));
  bool own = false;
  bool other = false;
  const auto ns = passage.start_offset;
  const auto ne = passage.end_offset;
  for (const auto& row : *rows) {
    auto located = locate_registry_anchor(row.anchor, cache);
    if (!located) return std::unexpected(std::move(located.error()));
    // A registered passage that cannot be placed in the text has no span to compare, so it blocks
    // nothing.
    if (!*located) continue;
    const auto ls = (*located)->start_offset;
    const auto le = (*located)->end_offset;
    // Containment in one of the clue's own passages returns at once, so it wins over an overlap
    // with another clue whichever row comes first.
    if (row.group == clue_id && ns >= ls && ne <= le) return Cover::Inside;
    // Spans are half-open: 10 to 20 and 20 to 30 only touch and do not count, while 19 to 30
    // overlaps the first.
    if (ls < ne && ns < le) (row.group == clue_id ? own : other) = true;
  }
  // A span that meets both kinds counts as Other, so it is refused rather than taken as already
  // present.
  if (other) return Cover::Other;
  return own ? Cover::Own : Cover::None;
}

}  // namespace

std::expected<std::int64_t, AppError> add_passage_to_clue(db::Connection& conn,
                                                          std::int64_t clue_id,
                                                          const SourceInput& passage) {
  auto added = run_in_transaction(conn, [&]() -> std::expected<void, AppError> {
    auto group = clue_group_of(conn, clue_id);
    if (!group) return std::unexpected(std::move(group.error()));
    if (*group != clue_id) return std::unexpected(text_error(kRegistryStale));
    auto positions = load_chapter_positions(conn, false);
    if (!positions) return std::unexpected(std::move(positions.error()));
    auto cache = new_chapter_cache(conn, std::move(*positions));
    auto checked = check_selected_passage(cache, passage);
    if (!checked) return std::unexpected(std::move(checked.error()));

    auto cover = cover_of(conn, cache, clue_id, *checked);
    if (!cover) return std::unexpected(std::move(cover.error()));
    if (*cover == Cover::Other) return std::unexpected(text_error(kOverlapsClue));
    if (*cover != Cover::None) return {};  // the clue has this text already

    auto anchor = insert_registry_anchor(conn, *checked);
    if (!anchor) return std::unexpected(std::move(anchor.error()));
    // cover_of compares only passages it could locate, so the anchor may still belong to a clue.
    // If that is this group, nothing is left to write; if it is another, the passage is refused.
    auto holder = clue_of_anchor(conn, *anchor);
    if (!holder) return std::unexpected(std::move(holder.error()));
    if (*holder == clue_id) return {};
    if (*holder) return std::unexpected(text_error(kOverlapsClue));
    auto fresh = insert_registry_clue(conn, *anchor);
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    // The new clue goes in as the source, so `clue_id` stays the head. This call enters
    // run_in_transaction again inside the callback already running, so that function has to accept
    // nesting.
    auto merged = merge_clue_groups(conn, *fresh, clue_id);
    if (!merged) return std::unexpected(std::move(merged.error()));
    return {};
  });
  if (!added) return std::unexpected(std::move(added.error()));
  return clue_id;
}

}  // namespace quillstead::foreshadow
