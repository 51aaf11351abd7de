/*
 * Finds the file that holds a draft kept outside the book and opens it, accepting a candidate only
 * if its own meta names the same work and draft. open_draft_file shows the whole path: it reads
 * the book's work_id, has locate_draft_file turn the stored entry into a verified path, opens that
 * path read-only and records the book's path on the new connection. The stored entry is only a
 * hint of the place, since folders get renamed; the identity in the file decides. The remaining
 * functions move a file into place and copy card categories between two connections.
 */
#include "work/companion.h"

#include <charconv>

#include "platform/files.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadEntry = "作品中的稿件路径无效";

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A candidate that is absent, does not open or names another work is simply no match, so the
// search can go on to the next one. The connection closes on return. Opening can roll back a
// journal left by a crash, so even this test may write to the candidate.
bool holds_identity(const fs::path& candidate, std::string_view work_id, std::int64_t draft_id) {
  if (!is_file(candidate)) return false;
  auto conn = open_work_readonly(candidate);
  return conn && read_draft_identity(*conn, work_id, draft_id);
}

}  // namespace

std::optional<std::int64_t> parse_strict_int64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // from_chars takes a minus sign but no plus, so the plus is removed first: "+42" gives 42 and
  // "-7" gives -7.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::string_view body = digits;
  if (!body.empty() && body.front() == '-') body.remove_prefix(1);
  // Refuses a lone sign, and also keeps the front() call below from running on an empty view after
  // "+".
  if (body.empty()) return std::nullopt;
  for (char c : body)
    if (c < '0' || c > '9') return std::nullopt;
  // With the plus removed, "+-7" would otherwise pass as -7.
  if (digits.front() == '-' && text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits alone do not ensure the range: 9223372036854775808 is one above the largest value and
  // ends here.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::expected<std::vector<DraftFile>, AppError> list_draft_files(db::Connection& book) {
  return db::query_all(book, "SELECT id,file FROM drafts WHERE file IS NOT NULL ORDER BY sort,id",
                       [](const db::Statement& row) {
                         return DraftFile{row.int64(0), row.text(1)};
                       });
}

std::expected<std::optional<std::string>, AppError> draft_file_path(db::Connection& book,
                                                                    std::int64_t draft_id) {
  // Two levels of absence: no outer value means there is no such draft, which is an error, while
  // an empty inner one means the draft has no file of its own, which is a valid answer.
  auto file = db::query_value<std::optional<std::string>>(
      book, "SELECT file FROM drafts WHERE id=?1", draft_id);
  if (!file) return std::unexpected(file.error());
  if (!*file) return std::unexpected(AppError::script("找不到这份稿"));
  return std::move(**file);
}

std::expected<std::string, AppError> read_draft_title(db::Connection& conn, std::int64_t draft_id) {
  auto title = db::query_value<std::string>(conn, "SELECT title FROM drafts WHERE id=?1", draft_id);
  if (!title) return std::unexpected(title.error());
  if (!*title) return std::unexpected(AppError::database("Query returned no rows"));
  return std::move(**title);
}

// Works on the text alone and does not touch the disk, so a returned path may not exist. Both
// slashes separate, whichever system wrote the entry.
std::expected<fs::path, AppError> resolve_draft_path(const fs::path& book_path,
                                                     std::string_view entry) {
  auto bad = [] { return std::unexpected(AppError::script(std::string(kBadEntry))); };
  if (entry.empty() || entry.front() == '/' || entry.front() == '\\') return bad();
  // A drive ("C:") or any other prefix marker makes the entry absolute on the
  // system that wrote it.
  if (entry.find(':') != std::string_view::npos) return bad();
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is closed too. Empty parts are dropped:
  // "a//b.dirad" still has two parts, while "a/" has one and is refused below.
  for (std::size_t i = 0; i <= entry.size(); ++i) {
    if (i == entry.size() || entry[i] == '/' || entry[i] == '\\') {
      auto part = entry.substr(start, i - start);
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  if (parts.size() != 2) return bad();
  for (auto part : parts)
    if (part == "." || part == "..") return bad();
  if (name_extension(parts[1]) != "dirad") return bad();
  return book_path.parent_path() / fs::path(std::string(parts[0])) /
         fs::path(std::string(parts[1]));
}

fs::path drafts_folder_path(const fs::path& book_path) {
  return book_path.parent_path() / (file_stem_text(book_path) + ".稿件");
}

bool read_draft_identity(db::Connection& companion, std::string_view work_id,
                         std::int64_t draft_id) {
  auto stored = read_meta(companion, "work_id");
  if (!stored || !*stored || **stored != work_id) return false;
  auto draft = read_meta(companion, "draft_id");
  if (!draft || !*draft) return false;
  // The strict parse matters here: SQLite's CAST would read "3abc" as 3 and let the file pass for
  // draft 3.
  auto parsed = parse_strict_int64(**draft);
  return parsed && *parsed == draft_id;
}

std::expected<fs::path, AppError> locate_draft_file(const fs::path& book_path,
                                                    std::string_view entry,
                                                    std::string_view work_id,
                                                    std::int64_t draft_id) {
  auto resolved = resolve_draft_path(book_path, entry);
  if (!resolved) return std::unexpected(resolved.error());
  fs::path name = resolved->filename();
  // The second place covers a book renamed together with its folder: the entry "甲.稿件/第一稿.dirad" of
  // a book now called 乙 is also looked for as "乙.稿件/第一稿.dirad".
  for (const fs::path& candidate : {*resolved, drafts_folder_path(book_path) / name})
    if (holds_identity(candidate, work_id, draft_id)) return candidate;

  auto not_found = [&] {
    return std::unexpected(
        AppError::script("找不到这份稿件文件《" + path_text(name) + "》，请在稿件菜单中找回它"));
  };
  fs::path folder = book_path.parent_path();
  // A bare file name has an empty parent, which cannot be iterated; "." names the same folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return not_found();
  std::vector<fs::path> kept;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return not_found();
    std::string entry_name = it->path().filename().native();
    if (name_extension(entry_name) != "稿件") continue;
    fs::path candidate = it->path() / name;
    if (holds_identity(candidate, work_id, draft_id)) kept.push_back(candidate);
  }
  // Two matching files carry the same identity, so nothing here can tell which one is current; the
  // author is asked to choose instead.
  if (kept.size() != 1) return not_found();
  return kept.front();
}

std::expected<void, AppError> register_catalog_path(db::Connection& conn,
                                                    const fs::path& book_path) {
  // A TEMP table lives outside the main file, so this works on a read-only connection and leaves
  // the companion unchanged. Call it once per connection: a second CREATE would fail because the
  // table exists.
  if (auto r = conn.exec("CREATE TEMP TABLE biography_catalog(path TEXT NOT NULL)"); !r)
    return std::unexpected(r.error());
  if (auto r =
          db::execute(conn, "INSERT INTO temp.biography_catalog VALUES(?1)", path_text(book_path));
      !r)
    return std::unexpected(r.error());
  return {};
}

std::expected<db::Connection, AppError> open_draft_file(db::Connection& book,
                                                        const fs::path& book_path,
                                                        const DraftFile& draft) {
  auto work_id = read_meta(book, "work_id");
  if (!work_id) return std::unexpected(work_id.error());
  if (!*work_id) return std::unexpected(AppError::script("作品缺少识别信息"));
  auto located = locate_draft_file(book_path, draft.entry, **work_id, draft.draft_id);
  if (!located) return std::unexpected(located.error());
  auto conn = open_work_readonly(*located);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = register_catalog_path(*conn, book_path); !r) return std::unexpected(r.error());
  return std::move(*conn);
}

// The target itself need not exist, so only its folder is made canonical and the name is joined on
// after; the folder must already be there. The source is resolved through links, so the real file
// is moved rather than a link to it.
std::expected<void, AppError> move_draft_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::path folder =
      fs::canonical(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
  if (ec) return std::unexpected(AppError::io(ec));
  fs::path joined = folder / target.filename();
  fs::path from = fs::canonical(source, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  if (auto moved = platform::move_no_replace(from, joined); !moved)
    return std::unexpected(AppError::io(moved.error()));
  return {};
}

std::expected<void, AppError> copy_custom_entity_types(db::Connection& source,
                                                       db::Connection& target) {
  struct Row {
    std::int64_t sort;
    std::string id, label;
  };
  // Rows are collected first, so the read of the source has ended before the target is written.
  std::vector<Row> rows;
  if (auto r =
          db::for_each_row(source, "SELECT sort,id,label FROM custom_entity_types ORDER BY sort",
                           [&](const db::Statement& row) {
                             rows.push_back({row.int64(0), row.text(1), row.text(2)});
                           });
      !r)
    return std::unexpected(r.error());
  // An id the target already has keeps its own label and sort. A failure stops the loop after
  // earlier rows went in, so a caller that needs all or none holds a transaction on the target.
  for (const Row& r : rows) {
    if (auto done = db::execute(target,
                                "INSERT INTO custom_entity_types(sort,id,label) SELECT ?1,?2,?3\n"
                                "WHERE NOT EXISTS (SELECT 1 FROM custom_entity_types WHERE id=?2)",
                                r.sort, r.id, r.label);
        !done)
      return std::unexpected(done.error());
  }
  return {};
}

}  // namespace quillstead::work
