/*
 * Decides which main book file a chosen path belongs to and builds the record an open book lives
 * in. A file with a draft_id in its meta is a companion, and its work_id leads to the main file
 * nearby. find_book_to_open tries the path as a main file first and leaves every other case,
 * errors included, to identify_book_file. The record is then filled from the connection, which
 * moves into it.
 */
#include "work/opening.h"

#include <vector>

#include "work/book_state.h"
#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

bool is_main_file_of(const fs::path& path, std::string_view work_id) {
  auto conn = open_work_readonly(path);
  if (!conn) return false;
  auto draft = read_meta(*conn, "draft_id");
  // Two layers: the outer test is a failed read, the inner one a draft_id that is present, which
  // marks a companion.
  if (!draft || *draft) return false;
  auto id = read_meta(*conn, "work_id");
  return id && *id && **id == work_id;
}

std::expected<fs::path, AppError> identify_book_file(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status))
    return std::unexpected(AppError::not_found(path_text(path)));
  std::string work_id;
  {
    // The companion's own connection closes at the end of this block.
    auto conn = open_work_readonly(path);
    if (!conn) return std::unexpected(conn.error());
    auto draft = read_meta(*conn, "draft_id");
    if (!draft) return std::unexpected(draft.error());
    if (!*draft) return path;
    auto id = read_meta(*conn, "work_id");
    if (!id) return std::unexpected(id.error());
    if (!*id) return std::unexpected(AppError::script("作品缺少识别信息"));
    work_id = **id;
  }
  fs::path folder = path.parent_path();
  if (name_extension(folder.filename().native()) == "稿件") {
    // A companion in "A.稿件" first tries "A.dirad" beside that folder. The name is only a hint; the
    // work_id must still match.
    fs::path candidate = folder;
    candidate.replace_extension("dirad");
    if (is_main_file_of(candidate, work_id)) return candidate;
  }
  std::vector<fs::path> kept;
  std::vector<fs::path> places{folder.empty() ? fs::path(".") : folder};
  // The root is its own parent, so without the comparison it would be listed twice and each match
  // counted double.
  if (folder.has_parent_path() && folder.parent_path() != folder)
    places.push_back(folder.parent_path());
  for (const fs::path& place : places) {
    fs::directory_iterator it(place, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (name_extension(it->path().filename().native()) != "dirad") continue;
      if (is_main_file_of(it->path(), work_id)) kept.push_back(it->path());
    }
  }
  // Two matches are refused just like none: a copied main file carries the same work_id, and
  // nothing here tells which one is meant.
  if (kept.size() != 1)
    return std::unexpected(AppError::script("请打开这份剧本稿对应的作品主文件"));
  return kept.front();
}

std::expected<BookToOpen, AppError> find_book_to_open(const fs::path& path) {
  // A main file is read once, on the connection the open goes on with; the
  // read-only look of identify_book_file answers everything else.
  if (auto conn = open_work_probe(path)) {
    if (auto draft = read_meta(*conn, "draft_id"); draft && !*draft)
      return BookToOpen{path, std::move(*conn)};
  }
  auto main = identify_book_file(path);
  if (!main) return std::unexpected(main.error());
  // Without a connection the caller has to open the main file itself.
  return BookToOpen{std::move(*main), std::nullopt};
}

std::unique_ptr<OpenBook> load_opened_book_state(const fs::path& main_path, db::Connection conn) {
  // Read before conn is moved into the record below.
  auto state = load_draft_state(conn);
  return opened_book_state(main_path, std::move(conn), state ? state->current_draft_id : 1,
                           main_path);
}

std::unique_ptr<OpenBook> opened_book_state(const fs::path& main_path, db::Connection conn,
                                            std::int64_t draft_id, const fs::path& draft_file) {
  auto book = std::make_unique<OpenBook>();
  book->draft_id = draft_id;
  book->path = main_path;
  book->draft_file = draft_file;
  book->conn = std::move(conn);
  book->token = new_book_token();
  return book;
}

}  // namespace quillstead::work
