#include "overview/mention_counts.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quillstead::overview {

namespace {

// Every live card's rows, counted through the covering entity index.
constexpr std::string_view kTotalsQuery =
    "SELECT t.entity_id, t.n FROM ( SELECT entity_id, COUNT(*) AS n FROM mentions "
    "GROUP BY entity_id ) t JOIN entities e ON e.id = t.entity_id AND e.deleted_at IS NULL";
// Every chapter row and whether it is live, from the catalogue index: its
// liveness sits after its text in the table.
constexpr std::string_view kChaptersQuery =
    "SELECT c.id, c.deleted_at IS NULL AND EXISTS ( SELECT 1 FROM drafts d "
    "WHERE d.id = c.draft_id AND d.deleted_at IS NULL ) FROM chapters c";
// The rows to take off: those of one chapter that is not live, and those
// between two chapter ids, which name no chapter there is; through the
// chapter index ("+" keeps the grouping from choosing the entity index and
// reading every row).
constexpr std::string_view kChapterRowsQuery =
    "SELECT entity_id, COUNT(*) FROM mentions WHERE chapter_id = ?1 GROUP BY +entity_id";
constexpr std::string_view kGapRowsQuery =
    "SELECT entity_id, COUNT(*) FROM mentions WHERE chapter_id > ?1 AND chapter_id < ?2 "
    "GROUP BY +entity_id";
constexpr std::string_view kFirstRowsQuery =
    "SELECT entity_id, COUNT(*) FROM mentions WHERE chapter_id < ?1 GROUP BY +entity_id";
constexpr std::string_view kLastRowsQuery =
    "SELECT entity_id, COUNT(*) FROM mentions WHERE chapter_id > ?1 GROUP BY +entity_id";
constexpr std::string_view kAllRowsQuery =
    "SELECT entity_id, COUNT(*) FROM mentions GROUP BY entity_id";

}  // namespace

db::Result<std::vector<MentionCount>> count_mentions(db::Connection& conn) {
  // One snapshot for the reads below, as one statement would be.
  std::optional<db::Transaction> frame;
  if (!conn.in_transaction()) {
    auto begun = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
    if (!begun) return std::unexpected(std::move(begun.error()));
    frame.emplace(std::move(*begun));
  }
  std::unordered_map<std::int64_t, std::int64_t> counted;
  auto walked = db::for_each_row(conn, kTotalsQuery, [&](const db::Statement& row) {
    counted.emplace(row.int64(0), row.int64(1));
  });
  if (!walked) return std::unexpected(std::move(walked.error()));

  // Liveness is a property of the chapter, not of the row: only the rows of
  // the chapters that are not live (usually none) and of ids that are no
  // chapter (none while foreign keys hold) are read, to take them off.
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> dead;
  if (!counted.empty())
    walked = db::for_each_row(conn, kChaptersQuery, [&](const db::Statement& row) {
      ids.push_back(row.int64(0));
      if (row.int64(1) == 0) dead.push_back(row.int64(0));
    });
  if (!walked) return std::unexpected(std::move(walked.error()));
  auto take_off = [&](const db::Statement& row) {
    if (auto it = counted.find(row.int64(0)); it != counted.end()) it->second -= row.int64(1);
  };
  for (const auto id : dead) {
    walked = db::for_each_row(conn, kChapterRowsQuery, take_off, id);
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  if (!counted.empty()) {
    // Ids run together in a book whose chapters were never purged, so there
    // are few gaps; text sorts after every number, so the last range holds
    // any id that is no number.
    std::ranges::sort(ids);
    std::optional<std::int64_t> below;
    for (const auto id : ids) {
      if (!below)
        walked = db::for_each_row(conn, kFirstRowsQuery, take_off, id);
      else if (id - *below > 1)
        walked = db::for_each_row(conn, kGapRowsQuery, take_off, *below, id);
      if (!walked) return std::unexpected(std::move(walked.error()));
      below = id;
    }
    walked = below ? db::for_each_row(conn, kLastRowsQuery, take_off, *below)
                   : db::for_each_row(conn, kAllRowsQuery, take_off);
    if (!walked) return std::unexpected(std::move(walked.error()));
  }
  if (frame) frame->rollback();  // nothing was written

  std::vector<MentionCount> out;
  out.reserve(counted.size());
  for (const auto& [entity, n] : counted)
    if (n > 0) out.push_back({entity, n});
  std::ranges::sort(out, {}, &MentionCount::entity_id);
  return out;
}

}  // namespace quillstead::overview
