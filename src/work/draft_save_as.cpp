/*
 * Turns one screenplay draft of a book into a book file of its own and, on request, moves the
 * draft out of the old book afterwards. save_draft_as_book picks the connection that holds the
 * draft, validates the target and gathers the old book's facts before it copies. The copy is built
 * in a temporary file beside the target, where detach_draft_copy cuts its ties to the old book and
 * self_test checks the result inside the same transaction. Only after that commit does the file
 * get its final name and open as a book. move_out_saved_draft comes last and works on the old
 * files, so its failure is reported next to the finished book instead of replacing it.
 */
#include "work/draft_save_as.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "text/utf8.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/draft_split.h"
#include "work/drafts.h"
#include "work/opening.h"
#include "work/paths.h"
#include "work/safety_copy.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

// Reads a meta value that must exist. A missing title answers the empty-title error, while any
// other missing key is reported as lacking identity. A row holding an empty string passes, since
// only absence is tested.
std::expected<std::string, AppError> require_meta(db::Connection& conn, std::string_view key) {
  auto v = read_meta(conn, key);
  if (!v) return std::unexpected(v.error());
  if (!*v) {
    if (key == "title") return std::unexpected(AppError::empty_title());
    return std::unexpected(AppError::script("作品缺少识别信息"));
  }
  return **v;
}

// Looks at every component, not just the last, so "/a/Novel.稿件/sub" is caught as well as
// "/a/Novel.稿件".
bool has_drafts_folder_component(const fs::path& folder) {
  static constexpr std::string_view suffix = ".稿件";
  for (auto& part : folder) {
    const std::string& s = part.native();
    if (s.size() >= suffix.size() && s.ends_with(suffix)) return true;
  }
  return false;
}

// Compares without regard to ASCII case, so "Play.DIRAD" passes and "Play.dirad2" fails on length.
// The length test also keeps the index into `want` in range.
bool is_dirad_extension(const fs::path& p) {
  std::string ext = p.extension().native();
  if (ext.size() != 6) return false;
  static constexpr std::string_view want = ".dirad";
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

// What the new book records about the old one, read before the copy is altered. `origins` pairs an
// entity id in the draft with its origin_entity_id; detach_draft_copy later nulls that column, so
// the pairs survive only in the "detached_from" record.
struct OldBookFacts {
  std::string work_id, title, draft_title, at;
  std::vector<std::pair<std::int64_t, std::int64_t>> origins;
};

// Refuses a target without a file name or folder, with another extension, inside a drafts folder,
// already taken, or equal to a path this book uses. It creates nothing, so the target can still
// become occupied before the final move.
std::expected<void, AppError> check_target(db::Connection& w, const fs::path& book_path,
                                           const fs::path& target) {
  if (!target.has_filename() || !target.has_parent_path())
    return std::unexpected(AppError::script("请选择新作品的保存位置"));
  if (!is_dirad_extension(target))
    return std::unexpected(AppError::script("请选择 .dirad 作品文件"));
  std::error_code ec;
  // Resolving the parent requires the folder to exist and follows symbolic links, so a link
  // leading into a drafts folder is refused below even when the path as given looks harmless.
  fs::path parent = fs::canonical(target.parent_path(), ec);
  if (ec) return std::unexpected(AppError::io(ec));
  fs::path resolved = parent / target.filename();
  if (has_drafts_folder_component(target.parent_path()) || has_drafts_folder_component(parent))
    return std::unexpected(AppError::script("请选择稿件文件夹以外的位置"));
  // symlink_status does not follow the last component, so a dangling link at the target counts as
  // something standing there.
  if (fs::symlink_status(resolved, ec).type() != fs::file_type::not_found && !ec)
    return std::unexpected(AppError::already_exists(path_text(resolved)));
  auto refuse = AppError::script("请选择独立的新作品位置");
  if (same_path_components(target.native(), book_path.native())) return std::unexpected(refuse);
  auto files = list_draft_files(w);
  if (!files) return std::unexpected(files.error());
  // A listed companion may be missing on disk, which the existence test above cannot notice. Its
  // recorded path still belongs to that draft, so a new book must not take it. Entries that
  // resolve to no path have nothing to compare.
  for (auto& f : *files) {
    auto abs = resolve_draft_path(book_path, f.entry);
    if (!abs) continue;
    if (same_path_components(target.native(), abs->native())) return std::unexpected(refuse);
  }
  return {};
}

// Makes the copy `c` independent of the old book. `w` is only read here, for chapter titles. The
// caller must have a transaction open on `c`, because the many separate statements are only valid
// together. Order matters: the source chapters are read before script_sources and the source
// columns are cleared.
std::expected<void, AppError> detach_draft_copy(db::Connection& w, db::Connection& c,
                                                const SaveAsRequest& req, std::string_view title,
                                                const OldBookFacts& facts) {
  if (auto r = set_meta_text(c, "title", title); !r) return r;
  // Builds a random identifier in UUID layout, 8-4-4-4-12 hex digits. substr(...,2) drops one of
  // four digits, so the fixed "4" or "a" plus three digits makes a full group. A new work_id keeps
  // the copy from sharing the old book's identity.
  auto id = db::query_text(c,
                           "SELECT lower(hex(randomblob(4))||'-'||hex(randomblob(2))||'-4'||"
                           "substr(hex(randomblob(2)),2)||'-a'||substr(hex(randomblob(2)),2)||'-'||"
                           "hex(randomblob(6)))");
  if (!id) return std::unexpected(id.error());
  if (auto r = set_meta_text(c, "work_id", id->value_or("")); !r) return r;
  nlohmann::ordered_json from;
  from["workId"] = facts.work_id;
  from["workTitle"] = facts.title;
  from["draftId"] = req.draft_id;
  from["draftTitle"] = facts.draft_title;
  from["at"] = facts.at;
  from["origins"] = nlohmann::ordered_json::array();
  // Each pair is stored as a two-element array, so card 12 with origin 5 becomes [12,5].
  for (auto& [card, origin] : facts.origins) from["origins"].push_back({card, origin});
  std::string from_text;
  // dump() throws on text that is not valid UTF-8, such as a damaged title, so the exception is
  // turned into an ordinary error here.
  try {
    from_text = from.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(AppError::script("无法保存稿件的来源信息"));
  }
  if (auto r = set_meta_text(c, "detached_from", from_text); !r) return r;
  // These keys describe the file as part of the old book. self_test later insists that "draft_id"
  // is gone.
  if (auto r = db::execute(
          c,
          "DELETE FROM meta WHERE key IN ('draft_id','dirad_copy','script_conversion_undo') "
          "OR key GLOB 'script_telling_removed:*'");
      !r)
    return r;
  // Leaves the saved draft under its old id, so rows that refer to it need no renumbering. Draft 1
  // is then added afresh as an empty novel entry, which needs the delete first because a row with
  // id 1 may exist already. It also relies on the saved draft not being draft 1.
  if (auto r = db::execute(c, "DELETE FROM drafts WHERE id<>?1", req.draft_id); !r) return r;
  if (auto r = db::execute(c, "INSERT INTO drafts(id,kind,title,sort) VALUES(1,'novel','小说',0)");
      !r)
    return r;
  // A null `file` means the draft is kept inline, in the book file itself.
  if (auto r =
          db::execute(c, "UPDATE drafts SET file=NULL,deleted_at=NULL WHERE id=?1", req.draft_id);
      !r)
    return r;
  if (auto r = db::execute(c, "DELETE FROM settings WHERE key GLOB 'moved_out:*'"); !r) return r;
  if (auto r = write_current_draft(c, req.draft_id); !r) return r;
  // With keep_source the snapshots stay and the titles of their source chapters are written down
  // as plain text, since the chapters themselves live in the old book. Without it, snapshots,
  // hashes and earlier detached_source values are all cleared.
  if (req.keep_source) {
    struct Row {
      std::int64_t chapter;
      std::vector<std::int64_t> sources;
    };
    // Rows are collected first and updated after the SELECT has ended, so script_adaptations is
    // not changed under a running read of itself.
    std::vector<Row> rows;
    {
      auto st = db::bound(
          c,
          "SELECT a.chapter_id,s.source_chapter_id,s.source_chapters_json "
          "FROM script_adaptations a LEFT JOIN script_sources s ON s.chapter_id=a.chapter_id "
          "WHERE a.source_snapshot<>'' AND a.detached_source IS NULL");
      if (!st) return std::unexpected(st.error());
      for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        Row r{st->int64(0), {}};
        bool parsed = false;
        if (auto js = st->optional_text(2)) {
          // Parsing without exceptions yields a discarded value for bad JSON, which is not an
          // array. "[4,7]" gives sources 4 and 7, and "[]" counts as parsed and gives none. NULL,
          // bad JSON or an array with a non-integer falls back to the single source_chapter_id.
          auto j = nlohmann::json::parse(*js, nullptr, false);
          if (j.is_array() &&
              std::all_of(j.begin(), j.end(), [](auto& v) { return v.is_number_integer(); })) {
            for (auto& v : j) r.sources.push_back(v.template get<std::int64_t>());
            parsed = true;
          }
        }
        if (!parsed)
          if (auto one = st->optional_int64(1)) r.sources.push_back(*one);
        rows.push_back(std::move(r));
      }
    }
    for (auto& r : rows) {
      std::string joined;
      for (auto src : r.sources) {
        // Titles come from the old book's novel, draft 1. A source chapter that no longer exists
        // or has an empty title is left out, so sources 4 and 7 titled "A" and "B" give "A、B", and
        // just "A" when 7 is gone.
        auto title = db::query_value<std::string>(
            w, "SELECT title FROM chapters WHERE id=?1 AND draft_id=1", src);
        if (!title) return std::unexpected(title.error());
        if (!*title) continue;
        const std::string& t = **title;
        if (t.empty()) continue;
        if (!joined.empty()) joined += "、";
        joined += t;
      }
      if (auto x = db::execute(
              c,
              "UPDATE script_adaptations SET detached_source=json_object('workTitle',?2,"
              "'title',?3) WHERE chapter_id=?1",
              r.chapter, facts.title, joined);
          !x)
        return x;
    }
  } else if (auto r = db::execute(c,
                                  "UPDATE script_adaptations SET source_snapshot='',source_hash='',"
                                  "detached_source=NULL");
             !r) {
    return r;
  }
  // Fills in the rows still without a detached_source: all of them when the source is not kept,
  // otherwise those with no snapshot. They name the old work with an empty chapter title. Rows
  // that already had a value, for instance from an earlier detachment, keep it under keep_source.
  if (auto r =
          db::execute(c,
                      "UPDATE script_adaptations SET detached_source=json_object('workTitle',?1,"
                      "'title','') WHERE detached_source IS NULL",
                      facts.title);
      !r)
    return r;
  // Drops the remaining ids that point into the old book, where they would otherwise match
  // unrelated rows in the new one. The links must go after the titles were derived from them
  // above.
  if (auto r =
          c.exec("DELETE FROM script_sources;"
                 "UPDATE script_adaptations SET source_chapter_id=NULL,source_chapters_json=NULL,"
                 "status=CASE WHEN status='outline' THEN 'partial' ELSE status END;"
                 "UPDATE entities SET origin_entity_id=NULL;"
                 "UPDATE entity_fields SET from_dirad=NULL;"
                 "UPDATE entity_links SET from_dirad=NULL;"
                 "DELETE FROM story_weave_plans;");
      !r)
    return std::unexpected(r.error());
  // Trash records that remain can still be used, but their source fields are stripped from each
  // element of the JSON array. Entries already restored are deleted first, so they need no
  // rewriting.
  if (auto r = c.exec("DELETE FROM card_field_trash WHERE restored<>0;"
                      "UPDATE card_field_trash SET origin_id=NULL,records=(SELECT json_group_array("
                      "json_remove(value,'$.source_from','$.source_until','$.source')) FROM "
                      "json_each(records))");
      !r)
    return std::unexpected(r.error());
  // Finds the tables by name at run time, so one absent from this file causes no error. In GLOB
  // the underscore is a literal character, unlike in LIKE, so "ai_*" does not match a table called
  // "aims".
  auto tables = db::query_all(
      c,
      "SELECT name FROM sqlite_master WHERE type='table' AND (name GLOB 'foreshadow_*' OR name "
      "GLOB 'ai_*') OR type='table' AND name IN "
      "('relation_scan_chapters','relation_observations')",
      [](const db::Statement& row) { return row.text(0); });
  if (!tables) return std::unexpected(tables.error());
  for (auto& name : *tables) {
    // Doubles any quote inside the name, since a table name cannot be passed as a bound parameter.
    std::string quoted;
    for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    if (auto r = c.exec("DELETE FROM \"" + quoted + "\""); !r) return std::unexpected(r.error());
  }
  return {};
}

// Runs before the commit, so a failed check leaves the detachment uncommitted. `chapters` is the
// count taken from the source connection, which makes lost chapters show up as a mismatch.
std::expected<void, AppError> self_test(db::Connection& c, std::int64_t draft_id,
                                        std::int64_t chapters) {
  auto failed = AppError::script("新作品自检失败，原稿已保留");
  auto primary = primary_draft_id(c);
  if (!primary) return std::unexpected(primary.error());
  if (*primary != draft_id) return std::unexpected(failed);
  auto marker = read_meta(c, "draft_id");
  if (!marker) return std::unexpected(marker.error());
  if (*marker) return std::unexpected(failed);
  auto n = count_draft_chapters(c, draft_id);
  if (!n) return std::unexpected(n.error());
  if (*n != chapters) return std::unexpected(failed);
  auto fk = db::exists(c, "PRAGMA foreign_key_check");
  if (!fk) return std::unexpected(fk.error());
  if (*fk) return std::unexpected(failed);
  // Script lines refer to entities through an integer "e" inside JSON, which foreign keys cannot
  // cover. Every such id has to exist in the copy's entities table.
  auto dangling =
      db::exists(c,
                 "SELECT 1 FROM chapters c JOIN json_each(c.script_lines) l "
                 "WHERE l.type='object' AND json_type(l.value,'$.e')='integer' "
                 "AND NOT EXISTS (SELECT 1 FROM entities WHERE id=json_extract(l.value,'$.e'))");
  if (!dangling) return std::unexpected(dangling.error());
  if (*dangling) return std::unexpected(failed);
  return {};
}

// Both files change in one transaction with the companion attached.
std::expected<void, AppError> move_out_saved_draft(db::Connection& w, const fs::path& book_path,
                                                   const fs::path& source_path,
                                                   db::Connection& source,
                                                   const fs::path& backup_root,
                                                   std::int64_t draft_id, const MovedTo& moved) {
  // The safety copy is taken before anything changes, and a failure here ends the move-out with
  // both files as they were.
  if (auto r = safety_backup(source, source_path, backup_root, "移出前"); !r)
    return std::unexpected(r.error());
  auto primary = primary_draft_id(w);
  if (!primary) return std::unexpected(primary.error());
  nlohmann::ordered_json mark;
  mark["path"] = moved.path;
  mark["title"] = moved.title;
  mark["at"] = moved.at;
  std::string mark_text;
  try {
    mark_text = mark.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(AppError::script("无法保存稿件的来源信息"));
  }
  // Looks the companion up again through the book's identity and entry, so what gets attached is
  // the file the entry leads to now. An absent entry and a failed lookup give the same message.
  auto work_id = require_meta(w, "work_id");
  if (!work_id) return std::unexpected(work_id.error());
  auto entry = draft_file_path(w, draft_id);
  if (!entry) return std::unexpected(entry.error());
  auto gone = AppError::script("原稿文件已移走");
  if (!*entry) return std::unexpected(gone);
  auto located = locate_draft_file(book_path, **entry, *work_id, draft_id);
  if (!located) return std::unexpected(gone);
  // SQLite does not allow ATTACH inside a transaction, so this comes before begin.
  if (auto r = db::execute(w, "ATTACH DATABASE ?1 AS companion", path_text(*located)); !r)
    return std::unexpected(AppError::script("稿件文件无法用于原子提交"));
  // The lambda gives every early return the same way out: `tx` is destroyed first, then the
  // rollback check and the detach below run for success and failure alike.
  auto written = [&]() -> std::expected<void, AppError> {
    auto tx = db::Transaction::begin(w);
    if (!tx) return std::unexpected(tx.error());
    if (auto r =
            db::execute(w, "UPDATE drafts SET deleted_at=datetime('now') WHERE id=?1", draft_id);
        !r)
      return r;
    auto current = read_setting_int(w, "current_draft_id");
    if (!current) return std::unexpected(current.error());
    // A deleted draft must not stay the stored current one, so the main draft takes its place.
    // Another current draft is left as it is.
    if (*current && **current == draft_id)
      if (auto r = write_current_draft(w, *primary); !r) return r;
    // Copies the timestamp just written instead of calling datetime('now') again, so the two rows
    // cannot differ by a second.
    if (auto r = db::execute(
            w,
            "UPDATE companion.drafts SET deleted_at=(SELECT deleted_at FROM main.drafts "
            "WHERE id=?1) WHERE id=?1",
            draft_id);
        !r)
      return r;
    // The mark tells where the draft went. The upsert replaces an older mark for the same draft,
    // for example "moved_out:3".
    if (auto r = db::execute(w,
                             "INSERT INTO settings VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
                             "value=excluded.value",
                             "moved_out:" + std::to_string(draft_id), mark_text);
        !r)
      return r;
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    return {};
  }();
  // SQLite refuses to detach a database while a transaction is open, so one still left open is
  // ended first.
  if (w.in_transaction()) (void)w.exec("ROLLBACK");
  // Once committed the draft is moved out: a failing detach must not make
  // the answer say otherwise, and the connection closes with the command.
  (void)w.exec("DETACH DATABASE companion");
  return written;
}

}  // namespace

// `current` must be the open connection that holds `active_draft`. An error is answered only when
// no new book results; once the book stands, a failed move-out is put in `move_error` and the book
// is still returned.
std::expected<SavedAsBook, AppError> save_draft_as_book(db::Connection& current,
                                                        const fs::path& book_path,
                                                        std::int64_t active_draft,
                                                        const SaveAsRequest& req,
                                                        const fs::path& backup_root) {
  std::int64_t draft_id = req.draft_id;
  // The source connection: the open one for the shown draft, else read-only.
  std::optional<db::Connection> own_source;
  // Another draft may live inline in the book file or in a companion, so the main draft reuses the
  // read-only book connection and the others open their own file. Whether the draft is a
  // screenplay is decided further down, for both routes.
  if (draft_id != active_draft) {
    auto ro = open_work_readonly(book_path);
    if (!ro) return std::unexpected(ro.error());
    if (auto k = draft_is_script(*ro, draft_id); !k) return std::unexpected(k.error());
    auto primary = primary_draft_id(*ro);
    if (!primary) return std::unexpected(primary.error());
    if (*primary == draft_id) {
      own_source = std::move(*ro);
    } else {
      auto files = list_draft_files(*ro);
      if (!files) return std::unexpected(files.error());
      const DraftFile* found = nullptr;
      for (auto& f : *files)
        if (f.draft_id == draft_id) found = &f;
      if (!found) return std::unexpected(AppError::script("找不到这份稿件"));
      auto opened = open_draft_file(*ro, book_path, *found);
      if (!opened) return std::unexpected(opened.error());
      own_source = std::move(*opened);
    }
  }
  db::Connection& s = own_source ? *own_source : current;

  std::string title(text::trim_white(req.title));
  if (title.empty()) return std::unexpected(AppError::empty_title());
  auto w = open_work_connection(book_path);
  if (!w) return std::unexpected(w.error());
  auto is_script = draft_is_script(*w, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  if (!*is_script) return std::unexpected(AppError::script("请选择一份剧本稿"));
  auto primary = primary_draft_id(*w);
  if (!primary) return std::unexpected(primary.error());
  // The main draft can be copied but not moved out, because the move-out falls back on it as the
  // stored current draft.
  if (draft_id == *primary && req.move_out)
    return std::unexpected(AppError::script("主稿只能另存一份副本"));
  const fs::path& target = req.path.path();
  if (auto r = check_target(*w, book_path, target); !r) return std::unexpected(r.error());

  fs::path source_path = book_path;
  if (draft_id != *primary) {
    auto entry = draft_file_path(*w, draft_id);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return std::unexpected(AppError::script("找不到这份稿件"));
    auto work_id = require_meta(*w, "work_id");
    if (!work_id) return std::unexpected(work_id.error());
    auto located = locate_draft_file(book_path, **entry, *work_id, draft_id);
    if (!located) return std::unexpected(located.error());
    source_path = *located;
  }

  // One timestamp serves both the new book's "detached_from" record and the old book's move-out
  // mark. The origins are read from `s`, the same connection the copy is made from, so they match
  // its entities.
  OldBookFacts facts;
  {
    auto at = db::query_text(*w, "SELECT datetime('now')");
    if (!at) return std::unexpected(at.error());
    facts.at = at->value_or("");
    auto work_id = require_meta(*w, "work_id");
    if (!work_id) return std::unexpected(work_id.error());
    facts.work_id = *work_id;
    auto old_title = require_meta(*w, "title");
    if (!old_title) return std::unexpected(old_title.error());
    facts.title = *old_title;
    auto draft_title = read_draft_title(*w, draft_id);
    if (!draft_title) return std::unexpected(draft_title.error());
    facts.draft_title = *draft_title;
    if (auto r = db::for_each_row(s,
                                  "SELECT id,origin_entity_id FROM entities WHERE origin_entity_id "
                                  "IS NOT NULL ORDER BY id",
                                  [&](const db::Statement& row) {
                                    facts.origins.emplace_back(row.int64(0), row.int64(1));
                                  });
        !r)
      return std::unexpected(r.error());
  }

  // An empty file of our own, made where nothing stood, with the book's mode;
  // the copy goes into it.
  fs::path prefix = target;
  // Keeping the temporary file in the target's folder keeps the later move within one directory.
  prefix.replace_filename(".dirad-");
  auto reserved = platform::create_unique_file(prefix, ".tmp", side_file_mode(book_path));
  if (!reserved) return std::unexpected(AppError::io(reserved.error()));
  (void)reserved->handle.close();
  const fs::path temporary = reserved->path;
  CompanionFileGuard guard(target, temporary);

  // VACUUM INTO accepts an existing file only when it is empty, which the reserved one is. It
  // writes a consistent copy and does not modify the source, so a read-only connection is enough.
  if (auto r = db::execute(s, "VACUUM INTO ?1", path_text(temporary)); !r)
    return std::unexpected(r.error());
  {
    auto c = open_work_for_write(temporary, backup_root);
    if (!c) return std::unexpected(c.error());
    auto chapters = count_draft_chapters(s, draft_id);
    if (!chapters) return std::unexpected(chapters.error());
    auto tx = db::Transaction::begin_deferred(*c, db::Deferred::PrivateFile);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = detach_draft_copy(*w, *c, req, title, facts); !r)
      return std::unexpected(r.error());
    // The layout is taken from the old book file, not from the copied draft file, whose own row
    // may differ.
    auto layout = db::query_text(*w, "SELECT layout FROM biography_layout WHERE id=1");
    if (!layout) return std::unexpected(layout.error());
    if (auto r = db::execute(*c, "UPDATE biography_layout SET layout=?1 WHERE id=1", *layout); !r)
      return std::unexpected(r.error());
    if (auto r = self_test(*c, draft_id, *chapters); !r) return std::unexpected(r.error());
    if (auto r = tx->commit(); !r) return std::unexpected(r.error());
    // VACUUM cannot run inside a transaction, so it follows the commit. It rebuilds the file
    // without the pages freed by the deletions. The connection closes at the end of this block,
    // before the file is moved.
    if (auto r = c->exec("VACUUM"); !r) return std::unexpected(r.error());
  }

  // Something may have appeared at the target since check_target looked. If so, the answer is that
  // the name is taken, not the raw error of the move.
  if (auto r = move_draft_file(temporary, target); !r) {
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
      return std::unexpected(AppError::already_exists(path_text(target)));
    return std::unexpected(r.error());
  }
  // From here the file stands under its final name, but it is marked as kept only after it has
  // opened as a book and its summary was read. `opened` is declared after `guard`, so on an early
  // return the connection closes before the guard's destructor runs.
  guard.set_moved();
  auto opened = open_book_with_drafts(target, backup_root);
  if (!opened) return std::unexpected(opened.error());
  auto info = book_summary(opened->conn, target);
  if (!info) return std::unexpected(info.error());
  guard.set_kept();

  SavedAsBook out{std::move(*opened), target, std::move(*info), std::nullopt};
  // Moving out starts only once the new book is complete, so a failure at this point leaves the
  // draft in both places instead of in neither.
  if (req.move_out) {
    MovedTo moved{req.path.text(), title, facts.at};
    if (auto r = move_out_saved_draft(*w, book_path, source_path, s, backup_root, draft_id, moved);
        !r)
      out.move_error = r.error().text();
  }
  return out;
}

}  // namespace quillstead::work
