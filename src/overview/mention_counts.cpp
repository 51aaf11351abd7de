#include "overview/mention_counts.h"

#include <algorithm>

namespace quillstead::overview {

db::Result<std::vector<MentionCount>> count_mentions(db::Connection& conn) {
  std::vector<MentionCount> out;
  auto walked = db::for_each_row(conn,
                                 "SELECT m.entity_id, COUNT(*) FROM mentions m\n"
                                 "         JOIN live_chapters c ON c.id = m.chapter_id\n"
                                 "         JOIN entities e ON e.id = m.entity_id AND e.deleted_at "
                                 "IS NULL\n"
                                 "         GROUP BY m.entity_id",
                                 [&](const db::Statement& row) {
                                   out.push_back({row.int64(0), row.int64(1)});
                                 });
  if (!walked) return std::unexpected(std::move(walked.error()));
  // The grouping gives no order of its own.
  std::ranges::sort(out, {}, &MentionCount::entity_id);
  return out;
}

}  // namespace quillstead::overview
