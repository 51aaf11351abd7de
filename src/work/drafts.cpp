#include "work/drafts.h"

#include <string>

#include "text/utf8.h"
#include "work/book_state.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/repair.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

AppError dberr(const db::Error& e) { return e.to_app_error(); }

std::expected<void, AppError> put_setting(db::Connection& conn, std::string_view key, std::int64_t value) {
  auto st = conn.prepare(
      "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!st) return std::unexpected(dberr(st.error()));
  st->bind(1, key).bind(2, std::to_string(value));
  if (auto r = st->run(); !r) return std::unexpected(dberr(r.error()));
  return {};
}

}  // namespace

std::expected<void, AppError> insert_starter_volume(db::Connection& conn) {
  if (auto r = conn.exec("INSERT INTO volumes (title, sort) VALUES ('正文', 0)"); !r)
    return std::unexpected(dberr(r.error()));
  auto st = conn.prepare("INSERT INTO chapters (volume_id, title, sort) VALUES (?1, '第一章', 0)");
  if (!st) return std::unexpected(dberr(st.error()));
  st->bind(1, conn.last_insert_rowid());
  if (auto r = st->run(); !r) return std::unexpected(dberr(r.error()));
  return {};
}

std::expected<std::int64_t, AppError> insert_script_draft_row(db::Connection& conn, std::string_view title,
                                                              int fidelity) {
  std::string_view trimmed = text::trim_white(title);
  if (trimmed.empty()) return std::unexpected(AppError::script("请填写剧本稿名称"));
  static constexpr const char* kFidelity[] = {"faithful", "balanced", "cinematic"};
  auto st = conn.prepare(
      "INSERT INTO drafts (kind, title, format, fidelity, sort)\n"
      "VALUES ('script', ?1, ?2, ?3, (SELECT COALESCE(MAX(sort), 0) + 1 FROM drafts))");
  if (!st) return std::unexpected(dberr(st.error()));
  st->bind(1, trimmed).bind(2, "short_drama").bind(3, kFidelity[fidelity < 0 || fidelity > 2 ? 1 : fidelity]);
  if (auto r = st->run(); !r) return std::unexpected(dberr(r.error()));
  return conn.last_insert_rowid();
}

std::expected<void, AppError> write_current_draft(db::Connection& conn, std::int64_t draft_id) {
  auto st = conn.prepare("SELECT kind FROM drafts WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(dberr(st.error()));
  st->bind(1, draft_id);
  auto row = st->step();
  if (!row) return std::unexpected(dberr(row.error()));
  if (!*row) return std::unexpected(AppError::script("找不到这份稿，它可能已被删除"));
  bool script = st->optional_text(0).value_or("") == "script";
  if (auto r = put_setting(conn, "current_draft_id", draft_id); !r) return r;
  if (script) return put_setting(conn, "recent_script_draft_id", draft_id);
  return {};
}

std::expected<OpenedDraft, AppError> open_book_with_drafts(const fs::path& main_path, const fs::path& backup_root) {
  auto main = open_work_for_write(main_path, backup_root);
  if (!main) return std::unexpected(main.error());
  auto work_id = read_meta(*main, "work_id");
  if (!work_id) return std::unexpected(work_id.error());
  if (!*work_id) return std::unexpected(AppError::script("作品缺少识别信息"));

  auto state = load_draft_state(*main);
  if (!state) return std::unexpected(state.error());
  auto stored = read_setting_int(*main, "current_draft_id");
  if (!stored) return std::unexpected(stored.error());

  std::int64_t current = kMainDraftId;
  std::optional<fs::path> companion;
  bool listed = false;
  if (*stored)
    for (const auto& d : state->drafts) listed = listed || d.id == **stored;
  if (listed) {
    auto entry = draft_file_path(*main, **stored);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) {
      current = **stored;
    } else if (auto found = locate_draft_file(main_path, **entry, **work_id, **stored)) {
      current = **stored;
      companion = *found;
    }
  }
  if (!*stored || current != **stored) {
    // The stored choice is gone or its file is missing: the main draft
    // becomes current, and the book remembers that.
    auto tx = db::Transaction::begin(*main, db::Transaction::Kind::Immediate);
    if (!tx) return std::unexpected(dberr(tx.error()));
    if (auto r = write_current_draft(*main, current); !r) return std::unexpected(r.error());
    if (auto r = tx->commit(); !r) return std::unexpected(dberr(r.error()));
  }

  if (!companion) {
    if (auto r = repair_after_open(*main, true); !r) return std::unexpected(r.error());
    return OpenedDraft{std::move(*main), main_path, current};
  }
  auto conn = open_work_for_write(*companion, backup_root);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = repair_after_open(*conn, true); !r) return std::unexpected(r.error());
  return OpenedDraft{std::move(*conn), *companion, current};
}

}  // namespace quillstead::work
