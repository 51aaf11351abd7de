/*
 * Reads rows of a book file into plain values and turns those values into JSON, on connections the
 * caller opened. load_draft_state builds on list_live_drafts and read_setting_int: it checks the
 * stored draft choices against the live list and replaces those that no longer fit, without
 * writing the replacement back. The summary takes its draft id from the caller or from that state,
 * then joins the book's title with one draft's totals. A failed query travels up as an AppError,
 * while an unreadable moved-out mark only leaves its fields empty.
 */
#include "work/book_state.h"

#include "json/fields.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::expected<std::optional<std::string>, AppError> read_meta(db::Connection& conn,
                                                              std::string_view key) {
  return db::query_value<std::string>(conn, "SELECT value FROM meta WHERE key=?1", key);
}

std::expected<std::optional<std::int64_t>, AppError> read_setting_int(db::Connection& conn,
                                                                      std::string_view key) {
  return db::query_value<std::int64_t>(
      conn, "SELECT CAST(value AS INTEGER) FROM settings WHERE key = ?1", key);
}

// The EXISTS tests on volumes and chapters ignore deleted_at, so a novel draft whose chapters are
// all deleted still counts as having content. With an empty novel draft 1 and a live screenplay
// draft 2, only 2 is listed; once 2 is deleted, 1 comes back.
std::expected<std::vector<DraftEntry>, AppError> list_live_drafts(db::Connection& conn) {
  return db::query_all(
      conn,
      "SELECT id, kind, title, fidelity FROM drafts WHERE deleted_at IS NULL\n"
      "         AND (kind = 'script'\n"
      "           OR EXISTS (SELECT 1 FROM volumes WHERE draft_id = drafts.id)\n"
      "           OR EXISTS (SELECT 1 FROM chapters WHERE draft_id = drafts.id)\n"
      "           OR NOT EXISTS (SELECT 1 FROM drafts s WHERE s.kind = 'script' AND s.deleted_at "
      "IS NULL))\n"
      "         ORDER BY sort, id",
      [](const db::Statement& row) {
        DraftEntry e;
        e.id = row.int64(0);
        // Anything but "script", NULL included, counts as a novel draft.
        e.kind =
            row.optional_text(1).value_or("") == "script" ? DraftKind::Script : DraftKind::Novel;
        e.title = row.text(2);
        // NULL stays empty, while a text other than the two tested here becomes Balanced, so an
        // unknown value does not stop the list from loading.
        if (auto f = row.optional_text(3)) {
          e.fidelity = *f == "faithful"    ? Fidelity::Faithful
                       : *f == "cinematic" ? Fidelity::Cinematic
                                           : Fidelity::Balanced;
        }
        return e;
      });
}

std::optional<MovedTo> parse_moved_to(std::string_view text) {
  // The array form of the mark gives its values in this order, so the order matters as much as the
  // names.
  static const json::Field<MovedTo> kFields[] = {
      json::field<&MovedTo::path>("path"),
      json::field<&MovedTo::title>("title"),
      json::field<&MovedTo::at>("at"),
  };
  // A repeated key is refused: the DOM parser would keep the last of them.
  auto doc = json::parse_strict(text);
  if (!doc) return std::nullopt;
  auto moved = json::read_record<MovedTo>(*doc, "struct MovedTo", kFields,
                                          {.closed = false, .sequence = true});
  if (!moved) return std::nullopt;
  return std::move(*moved);
}

std::expected<DraftState, AppError> load_draft_state(db::Connection& conn) {
  DraftState state;
  auto drafts = list_live_drafts(conn);
  if (!drafts) return std::unexpected(drafts.error());
  state.drafts = std::move(*drafts);
  std::optional<std::int64_t> first_script;
  // The list is sorted by sort and id, so the first hit is the screenplay draft that comes first
  // for the author too.
  for (const auto& d : state.drafts)
    if (d.kind == DraftKind::Script) {
      first_script = d.id;
      break;
    }
  auto listed = [&](std::int64_t id, bool script_only) {
    for (const auto& d : state.drafts)
      if (d.id == id && (!script_only || d.kind == DraftKind::Script)) return true;
    return false;
  };
  auto current = read_setting_int(conn, "current_draft_id");
  if (!current) return std::unexpected(current.error());
  // The stored id may name a draft that is deleted or hidden. With live drafts 3 and 5, a stored 7
  // gives 3; with no live draft the answer is 1, an id that need not belong to a listed draft.
  if (*current && listed(**current, false)) {
    state.current_draft_id = **current;
  } else {
    state.current_draft_id = state.drafts.empty() ? 1 : state.drafts.front().id;
  }
  auto recent = read_setting_int(conn, "recent_script_draft_id");
  if (!recent) return std::unexpected(recent.error());
  // Stricter than the current draft: the id must belong to a live screenplay draft. A stored novel
  // draft falls back to first_script, which is itself empty when no screenplay draft is live.
  state.recent_script_draft_id = (*recent && listed(**recent, true)) ? *recent : first_script;

  // Draft 5 is paired with the setting "moved_out:5". The LEFT JOIN keeps deleted screenplay
  // drafts that have no such mark; they are listed without a target.
  if (auto walked = db::for_each_row(
          conn,
          "SELECT d.id,d.title,s.value FROM drafts d LEFT JOIN settings s ON "
          "s.key='moved_out:'||d.id\n"
          "         WHERE d.kind='script' AND d.deleted_at IS NOT NULL ORDER BY d.deleted_at "
          "DESC,d.id",
          [&](const db::Statement& row) {
            RemovedDraft r;
            r.id = row.int64(0);
            r.title = row.text(1);
            if (auto mark = row.optional_text(2)) {
              if (auto moved = parse_moved_to(*mark)) {
                r.moved_to = moved->title;
                std::error_code ec;
                // The title is kept even if the file has gone since; the path is given only while
                // a regular file is there. The error_code form makes a failed check read as false
                // instead of throwing.
                if (fs::is_regular_file(fs::path(moved->path), ec)) r.moved_path = moved->path;
              }
            }
            state.removed_drafts.push_back(std::move(r));
          });
      !walked)
    return std::unexpected(walked.error());

  return state;
}

std::expected<BookInfo, AppError> book_summary(db::Connection& conn, const fs::path& path,
                                               std::optional<std::int64_t> draft_id) {
  // A known draft id skips load_draft_state, so neither the settings nor the draft list is read.
  // One connection then serves as both the book and the draft's file.
  if (draft_id) return book_summary(conn, conn, path, *draft_id);
  auto state = load_draft_state(conn);
  if (!state) return std::unexpected(state.error());
  return book_summary(conn, conn, path, state->current_draft_id);
}

std::expected<BookInfo, AppError> book_summary(db::Connection& main, db::Connection& draft_file,
                                               const fs::path& path, std::int64_t draft_id) {
  BookInfo info;
  {
    auto title = db::query_text(main, "SELECT value FROM meta WHERE key = 'title'");
    if (!title) return std::unexpected(title.error());
    // A book without a title row is an error, whereas a draft without live chapters is an ordinary
    // result with both totals 0.
    if (!*title) return std::unexpected(AppError::database("Query returned no rows"));
    info.title = **title;
  }
  info.draft_id = draft_id;
  auto totals = db::query_one(
      draft_file, kDraftTotalsQuery,
      [](const db::Statement& row) {
        return std::pair{row.int64(0), row.int64(1)};
      },
      info.draft_id);
  if (!totals) return std::unexpected(totals.error());
  std::tie(info.chapter_count, info.word_count) = totals->value_or(std::pair{0, 0});
  info.path = path_text(path);
  return info;
}

ordered_json book_info_json(const BookInfo& info) {
  ordered_json j;
  j["path"] = info.path;
  j["title"] = info.title;
  j["draftId"] = info.draft_id;
  j["chapterCount"] = info.chapter_count;
  j["wordCount"] = info.word_count;
  return j;
}

// ordered_json keeps insertion order, so moving a statement here moves its key. Empty optionals
// are written as null to keep their keys present; removedDrafts and a draft's missing flag are
// left out instead. load_draft_state does not set the primary draft or the two folder fields, so
// they come out null unless the caller fills them.
ordered_json draft_state_json(const DraftState& s) {
  auto opt = [](const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
  ordered_json j = ordered_json::object();
  if (!s.removed_drafts.empty()) {
    ordered_json removed = ordered_json::array();
    for (const auto& r : s.removed_drafts) {
      ordered_json e;
      e["id"] = r.id;
      e["title"] = r.title;
      e["movedTo"] = opt(r.moved_to);
      e["movedPath"] = opt(r.moved_path);
      removed.push_back(std::move(e));
    }
    j["removedDrafts"] = std::move(removed);
  }
  ordered_json drafts = ordered_json::array();
  for (const auto& d : s.drafts) {
    ordered_json e;
    e["id"] = d.id;
    e["kind"] = d.kind == DraftKind::Script ? "script" : "dirad";
    e["title"] = d.title;
    if (d.fidelity) {
      e["fidelity"] = *d.fidelity == Fidelity::Faithful    ? "faithful"
                      : *d.fidelity == Fidelity::Cinematic ? "cinematic"
                                                           : "balanced";
    } else {
      e["fidelity"] = nullptr;
    }
    if (d.missing) e["missing"] = true;
    drafts.push_back(std::move(e));
  }
  j["drafts"] = std::move(drafts);
  j["currentDraftId"] = s.current_draft_id;
  j["recentScriptDraftId"] = opt(s.recent_script_draft_id);
  j["primaryDraftId"] = opt(s.primary_draft_id);
  j["companionFolder"] = opt(s.companion_folder);
  j["renameFolderTo"] = opt(s.rename_folder_to);
  return j;
}

}  // namespace quillstead::work
