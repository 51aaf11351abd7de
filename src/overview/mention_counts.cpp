#include "overview/mention_counts.h"

#include <algorithm>

namespace quillstead::overview {

namespace {

// Liveness is a property of the chapter, not of the row: every card's rows
// are counted through the covering entity index, and only the rows of the
// chapters that are not live (usually none) are read to take them off. A
// chapter's liveness sits after its text in the table, so it is read from
// the catalogue index once per chapter, never once per row.
constexpr std::string_view kCountsQuery =
    "WITH live AS ( SELECT c.id FROM drafts d JOIN chapters c ON c.draft_id = d.id "
    "AND c.deleted_at IS NULL WHERE d.deleted_at IS NULL ), "
    "named AS ( SELECT chapter_id AS id FROM mentions GROUP BY chapter_id ), "
    "gone AS ( SELECT m.entity_id, COUNT(*) AS n FROM named "
    "JOIN mentions m ON m.chapter_id = named.id "
    "WHERE named.id NOT IN (SELECT id FROM live) GROUP BY m.entity_id ), "
    "totals AS ( SELECT entity_id, COUNT(*) AS n FROM mentions GROUP BY entity_id ) "
    "SELECT t.entity_id, t.n - COALESCE(g.n, 0) AS counted FROM totals t "
    "JOIN entities e ON e.id = t.entity_id AND e.deleted_at IS NULL "
    "LEFT JOIN gone g ON g.entity_id = t.entity_id WHERE counted > 0";

}  // namespace

db::Result<std::vector<MentionCount>> count_mentions(db::Connection& conn) {
  std::vector<MentionCount> out;
  auto walked = db::for_each_row(conn, kCountsQuery, [&](const db::Statement& row) {
    out.push_back({row.int64(0), row.int64(1)});
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  // The grouping gives no order of its own.
  std::ranges::sort(out, {}, &MentionCount::entity_id);
  return out;
}

}  // namespace quillstead::overview
