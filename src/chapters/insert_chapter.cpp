#include "chapters/insert_chapter.h"

#include <set>

#include "script/text_helpers.h"

namespace quillstead::chapters {
namespace {

AppError db_error(const db::Error& e) { return e.to_app_error(); }

}  // namespace

std::expected<NewChapter, AppError> insert_chapter(db::Connection& conn, std::int64_t draft_id,
                                                   std::optional<std::int64_t> volume_id) {
  auto draft = conn.prepare("SELECT kind FROM drafts WHERE id = ?1 AND deleted_at IS NULL");
  if (!draft) return std::unexpected(db_error(draft.error()));
  draft->bind(1, draft_id);
  auto found = draft->step();
  if (!found) return std::unexpected(db_error(found.error()));
  if (!*found) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  const bool is_script = draft->text(0) == "script";

  NewChapter out;
  out.draft_id = draft_id;
  if (volume_id) {
    out.volume_id = *volume_id;
  } else {
    auto last = conn.prepare(
        "SELECT id FROM volumes WHERE draft_id = ?1 ORDER BY sort DESC, id DESC LIMIT 1");
    if (!last) return std::unexpected(db_error(last.error()));
    last->bind(1, draft_id);
    auto row = last->step();
    if (!row) return std::unexpected(db_error(row.error()));
    if (*row) {
      out.volume_id = last->int64(0);
    } else {
      auto make = conn.prepare("INSERT INTO volumes (title, sort, draft_id) VALUES (?1, 0, ?2)");
      if (!make) return std::unexpected(db_error(make.error()));
      if (auto r = make->bind(1, is_script ? "剧本" : "正文").bind(2, draft_id).run(); !r) {
        return std::unexpected(db_error(r.error()));
      }
      out.volume_id = conn.last_insert_rowid();
    }
  }

  std::set<std::string> taken;
  {
    auto titles =
        conn.prepare("SELECT title FROM chapters WHERE draft_id = ?1 AND deleted_at IS NULL");
    if (!titles) return std::unexpected(db_error(titles.error()));
    titles->bind(1, draft_id);
    while (true) {
      auto row = titles->step();
      if (!row) return std::unexpected(db_error(row.error()));
      if (!*row) break;
      taken.insert(titles->text(0));
    }
  }
  const auto default_title = [&](std::uint64_t n) {
    return is_script ? "第" + std::to_string(n) + "集" : "第" + script::chinese_numeral(n) + "章";
  };
  // Counting on from the number of live chapters finds a free title within
  // at most one more step per taken title.
  for (std::uint64_t n = taken.size() + 1;; ++n) {
    out.title = default_title(n);
    if (!taken.contains(out.title)) break;
  }

  {
    auto max = conn.prepare("SELECT MAX(sort) FROM chapters WHERE volume_id = ?1");
    if (!max) return std::unexpected(db_error(max.error()));
    max->bind(1, out.volume_id);
    auto row = max->step();
    if (!row) return std::unexpected(db_error(row.error()));
    out.sort = max->is_null(0) ? 0 : max->int64(0) + 1;
  }

  auto insert = conn.prepare(
      "INSERT INTO chapters (volume_id, draft_id, title, sort, arc_id, script_lines) VALUES (?1, "
      "?2, ?3, ?4, NULL, ?5)");
  if (!insert) return std::unexpected(db_error(insert.error()));
  insert->bind(1, out.volume_id).bind(2, draft_id).bind(3, out.title).bind(4, out.sort);
  if (is_script) {
    insert->bind(5, "[\"a\"]");
  } else {
    insert->bind(5, nullptr);
  }
  if (auto r = insert->run(); !r) return std::unexpected(db_error(r.error()));
  out.id = conn.last_insert_rowid();
  return out;
}

}  // namespace quillstead::chapters
