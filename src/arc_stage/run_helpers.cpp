/*
 * Does the bookkeeping between an analysis run and the database: it accepts candidates that bring
 * nothing new, compares stored baselines with a plan, and picks ids out of a grouping answer. The
 * public functions do not call one another; what has to last between calls, such as the group
 * cursor and the ids already taken, is held by the caller. A database failure ends the call and is
 * passed up, whereas a value that does not read as an id is skipped.
 */
#include "arc_stage/run_helpers.h"

#include <algorithm>
#include <limits>

#include "analysis/change_status.h"
#include "json/parse.h"
#include "lore/candidates.h"
#include "results/analysed_chapter.h"
#include "results/entity_index.h"
#include "results/existing_card_match.h"
#include "text/utf8.h"

namespace quillstead::arcs::stage {

namespace {

// The fields follow the order of the three columns that both queries of stored_baseline select. A
// null source_text means there is no baseline to compare with.
struct StoredBaseline {
  std::optional<std::string> source_text;
  std::int64_t ignore_generation = 0;
  std::int64_t custom_category_count = 0;
};

db::Result<std::optional<StoredBaseline>> stored_baseline(db::Connection& conn, BaselineStage stage,
                                                          std::int64_t chapter_id) {
  auto read = [](const db::Statement& r) {
    return StoredBaseline{r.optional_text(0), r.int64(1), r.int64(2)};
  };
  // The constant 0 stands in the third column so that one reader serves both queries.
  if (stage == BaselineStage::Arcs)
    return db::query_one(conn,
                         "SELECT source_text, ignore_generation, 0 FROM ai_chapter_arcs "
                         "WHERE chapter_id = ?1",
                         read, chapter_id);
  return db::query_one(conn,
                       "SELECT source_text, ignore_generation, custom_entity_type_count "
                       "FROM ai_chapters WHERE chapter_id = ?1",
                       read, chapter_id);
}

// A decimal number with an optional sign and nothing else, in range.
std::optional<std::int64_t> id_of_text(std::string_view raw) {
  // White space may stand only at the ends: " 12 " reads as 12, while "- 12" and "+-12" fail at
  // the digit test and a lone sign fails as empty.
  auto text = text::trim_white(raw);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the smallest value.
  std::int64_t value = 0;
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. At value -922337203685477580
    // the digit 8 passes, because (kMin + 8) / 10 is that same number, and gives kMin; for 9 the
    // bound rounds towards zero to -922337203685477579, so the text is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The smallest value has no positive counterpart, so 9223372036854775808 is refused while the
    // same digits after a minus sign are accepted.
    if (value == kMin) return std::nullopt;
    return -value;
  }
  return value;
}

std::optional<std::int64_t> id_of_value(const json::Json& v) {
  if (v.is_string()) return id_of_text(v.get_ref<const std::string&>());
  if (v.is_number_integer()) return json::strict_integer<std::int64_t>(v);
  return std::nullopt;
}

}  // namespace

std::expected<void, AppError> auto_accept_matching_candidates(db::Connection& conn) {
  auto index = ai::results::load_entity_index(conn);
  if (!index) return std::unexpected(std::move(index.error()));
  auto candidates = lore::load_open_candidates(conn);
  if (!candidates) return std::unexpected(std::move(candidates.error()));

  std::vector<std::int64_t> repeats;
  for (const auto& candidate : *candidates) {
    // Without an id there is no row to update.
    if (candidate.status != lore::CandidateStatus::Pending || !candidate.id) continue;
    auto match = ai::results::compare_with_existing_card(candidate, *index);
    if (match && match->adds_nothing()) repeats.push_back(*candidate.id);
  }

  // The orphan query is evaluated within each update, so an id it lists keeps its status and the
  // statement still succeeds.
  static const std::string accept =
      "UPDATE ai_candidates SET status = 'accepted' WHERE id = ?1 AND id NOT IN (" +
      std::string(lore::kOrphanedCandidatesSql) + ")";
  for (std::int64_t id : repeats)
    if (auto r = db::execute(conn, accept, id); !r) return std::unexpected(std::move(r.error()));
  return {};
}

db::Result<BaselineCounts> count_current_baselines(db::Connection& conn, BaselineStage stage,
                                                   const std::vector<PlannedChapter>& planned) {
  // Two reads a chapter: one snapshot takes the file's lock once for all of them.
  auto frame = db::read_snapshot(conn);
  if (!frame) return std::unexpected(std::move(frame.error()));
  BaselineCounts counts;
  for (const auto& chapter : planned) {
    auto state = ai::results::load_chapter_with_ignore(conn, chapter.chapter_id, chapter.text,
                                                       chapter.ignore_generation, false);
    if (!state) return std::unexpected(std::move(state.error()));
    if (*state == 1) continue;
    auto row = stored_baseline(conn, stage, chapter.chapter_id);
    if (!row) return std::unexpected(std::move(row.error()));
    // The text comparison comes last, so it runs only when the cheaper tests pass. A stored
    // category count may exceed the planned one: 5 fits a plan of 4, not one of 6. Arcs skip that
    // test because their query yields 0.
    bool current = *row && (*row)->source_text &&
                   (*row)->ignore_generation == chapter.ignore_generation &&
                   (stage == BaselineStage::Arcs ||
                    (*row)->custom_category_count >= chapter.custom_category_count) &&
                   ai::same_letters_and_digits(*(*row)->source_text, chapter.text);
    ++(current ? counts.current : counts.stale);
  }
  return counts;
}

// The cursor moves past refused values too, so none is read twice. `taken` is the caller's to
// extend: for [7, "x", "7", 9] with 7 and 9 allowed, the first call gives 7, and once 7 is in
// `taken` the second gives 9.
std::optional<std::int64_t> next_group_member_id(GroupCursor& cursor,
                                                 const std::unordered_set<std::int64_t>& allowed,
                                                 const std::unordered_set<std::int64_t>& taken) {
  if (!cursor.group || !cursor.group->is_array()) return std::nullopt;
  while (cursor.next < cursor.group->size()) {
    auto id = id_of_value((*cursor.group)[cursor.next++]);
    if (id && allowed.contains(*id) && !taken.contains(*id)) return id;
  }
  return std::nullopt;
}

void retain_candidates_outside(std::vector<OfferedCandidate>& candidates,
                               const std::unordered_set<std::int64_t>& excluded_candidates,
                               const std::unordered_set<std::int64_t>& excluded_chapters) {
  std::erase_if(candidates, [&](const OfferedCandidate& candidate) {
    if (excluded_candidates.contains(candidate.id)) return true;
    // One excluded chapter is enough to drop the candidate, whatever its other evidence. Evidence
    // without a chapter never drops it, nor does an empty list.
    return std::any_of(candidate.evidence_chapters.begin(), candidate.evidence_chapters.end(),
                       [&](const std::optional<std::int64_t>& chapter) {
                         return chapter && excluded_chapters.contains(*chapter);
                       });
  });
}

}  // namespace quillstead::arcs::stage
