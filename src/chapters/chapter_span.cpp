/*
 * Checks that a span's end does not precede its start, by position in the draft's reading order
 * and not by id. With the order 5, 9, 7, a span from 9 to 7 passes and one from 7 to 9 is refused.
 */
#include "chapters/chapter_span.h"

#include <algorithm>

#include "chapters/catalogue.h"

namespace quillstead::chapters {

std::string_view chapter_unit_word(std::int64_t draft_id) { return draft_id == 1 ? "章" : "集"; }

std::expected<void, AppError> check_chapter_span(db::Connection& conn,
                                                 std::optional<std::int64_t> from_chapter,
                                                 std::optional<std::int64_t> until_chapter) {
  if (!from_chapter || !until_chapter) return {};
  // Asks the chapters table and not the live view, so a deleted start still yields its draft.
  auto owner = db::query_value<std::int64_t>(conn, "SELECT draft_id FROM chapters WHERE id=?1",
                                             *from_chapter);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner) return std::unexpected(AppError::database("Query returned no rows"));
  const std::int64_t draft = **owner;

  auto same =
      db::exists(conn, "SELECT 1 FROM chapters WHERE id=?1 AND draft_id=?2", *until_chapter, draft);
  if (!same) return std::unexpected(same.error());
  if (!*same) return std::unexpected(AppError::invalid_order());

  auto ids = draft_chapter_ids(conn, draft);
  if (!ids) return std::unexpected(ids.error());
  auto from = std::find(ids->begin(), ids->end(), *from_chapter);
  auto until = std::find(ids->begin(), ids->end(), *until_chapter);
  // A chapter absent from the live order has no position to compare, so the order test is skipped
  // for it.
  if (from != ids->end() && until != ids->end() && until < from) {
    std::string unit(chapter_unit_word(draft));
    return std::unexpected(AppError::lore("结束" + unit + "不能早于开始" + unit));
  }
  return {};
}

}  // namespace quillstead::chapters
