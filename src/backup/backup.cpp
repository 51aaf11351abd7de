/*
 * Makes dated copies of a book, skips the copy when nothing seems to have changed, and thins out
 * old copies. backup_book compares file times with the caller's record or the newest copy, then
 * writes one file, or a folder if the book has companion draft files. Copies are recognised purely
 * by name and form, so the naming in next_backup_target and the parsing in list_work_backups must
 * change together. Pruning follows each successful copy.
 */
#include "backup/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/paths.h"

namespace quillstead::backup {

namespace fs = std::filesystem;

namespace {

std::expected<std::string, AppError> query_string(db::Connection& conn, std::string_view sql) {
  auto v = db::query_text(conn, sql);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::unexpected(AppError::database("Query returned no rows"));
  return **v;
}

// lstat looks at the name itself, so a link whose target is gone still counts as taken.
bool exists_any(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A file whose time cannot be read gives the unknown stamp, so its appearing or vanishing changes
// a signature too.
FileStamp stamp_of(const fs::path& p) {
  auto t = file_modified_time(p);
  return t ? FileStamp{true, *t} : FileStamp{};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

fs::path backup_root_dir(const platform::Folders& folders, const prefs::Prefs& prefs) {
  if (prefs.backup_dir) {
    fs::path dir(*prefs.backup_dir);
    // A relative setting would otherwise follow the process's working folder.
    return dir.is_absolute() ? dir : folders.data / dir;
  }
  if (folders.documents && !folders.documents->empty()) return *folders.documents / "小说备份";
  return folders.data / "备份";
}

std::expected<std::string, AppError> backup_stamp(db::Connection& conn) {
  return query_string(conn, "SELECT strftime('%Y-%m-%d %H%M%S', 'now', 'localtime')");
}

// Accepts "2024-05-06 142530" (17 characters) or the same with a counter, "2024-05-06 142530-0001"
// (22). Only the shape is checked, so month 99 would pass.
bool is_backup_stamp(std::string_view s) {
  if (s.size() != 17 && s.size() != 22) return false;
  for (std::size_t i = 0; i < 17; ++i) {
    bool ok = (i == 4 || i == 7) ? s[i] == '-' : i == 10 ? s[i] == ' ' : is_digit(s[i]);
    if (!ok) return false;
  }
  if (s.size() == 22) {
    if (s[17] != '-') return false;
    for (std::size_t i = 18; i < 22; ++i)
      if (!is_digit(s[i])) return false;
  }
  return true;
}

std::vector<BackupEntry> list_work_backups(const fs::path& root, const fs::path& book_path) {
  std::vector<BackupEntry> out;
  fs::path folder = work::work_backup_dir(root, book_path);
  // The space belongs to the prefix: for the book "Sea", a copy of "Seaside" does not match.
  std::string prefix = work::file_stem_text(book_path) + " ";
  fs::path book_name = book_path.filename();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    auto status = it->symlink_status(entry_ec);
    if (entry_ec || fs::is_symlink(status)) continue;
    std::string name = work::valid_utf8(it->path().filename().native());
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    // The stamp is what remains between prefix and extension; a staging folder's name, with its
    // token and ".tmp", fails the stamp test and is not listed.
    if (rest.size() > 5 && rest.ends_with(".dirad")) rest.remove_suffix(6);
    if (!is_backup_stamp(rest)) continue;
    if (fs::is_regular_file(status)) {
      if (!name.ends_with(".dirad")) continue;
    } else {
      // A folder counts as a backup only if it holds a file with the book's own name, so an
      // unrelated folder with a fitting name is neither listed nor pruned.
      std::error_code inner;
      if (!fs::is_regular_file(it->path() / book_name, inner)) continue;
    }
    out.push_back({std::string(rest), it->path()});
  }
  // Stamps run from year down to second, so text order is time order. "2024-05-06 142530-0001"
  // sorts above the bare "2024-05-06 142530" it followed, and the newest copy comes first, which
  // the callers rely on.
  std::stable_sort(out.begin(), out.end(),
                   [](const BackupEntry& a, const BackupEntry& b) { return a.stamp > b.stamp; });
  return out;
}

// The count starts at the file clock's own epoch, so use it only for comparison with other values
// from this function, not as a calendar time.
std::optional<std::int64_t> file_modified_time(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::optional<std::int64_t> newest_time(const std::vector<FileStamp>& signature) {
  std::optional<std::int64_t> newest;
  for (const auto& s : signature)
    if (s.known && (!newest || s.modified > *newest)) newest = s.modified;
  return newest;
}

std::expected<void, AppError> backup_companion_files(db::Connection& main,
                                                     const fs::path& book_path,
                                                     const std::vector<work::DraftFile>& entries,
                                                     const fs::path& target) {
  auto token = query_string(main, "SELECT lower(hex(randomblob(8)))");
  if (!token) return std::unexpected(token.error());
  // The staging folder is a sibling of the target, so the finished folder only needs a new name at
  // the end. The random token keeps two runs from meeting at the same staging name.
  fs::path staging = target;
  staging.replace_extension("." + *token + ".tmp");
  // mkdir never follows a link or reuses a folder at the name.
  if (::mkdir(staging.c_str(), platform::kPrivateFolderMode) != 0)
    return std::unexpected(AppError::io(std::error_code(errno, std::generic_category())));
  auto fill = [&]() -> std::expected<void, AppError> {
    if (book_path.filename().empty()) return std::unexpected(AppError::not_a_book());
    fs::path staged_main = staging / book_path.filename();
    if (auto r = work::vacuum_into_copy(main, staged_main); !r) return r;
    for (const auto& entry : entries) {
      auto companion = work::open_draft_file(main, book_path, entry);
      if (!companion) return std::unexpected(companion.error());
      // Resolving the entry against the staged main file gives each companion the place relative
      // to the copy that it has relative to the book.
      auto dest = work::resolve_draft_path(staged_main, entry.entry);
      if (!dest) return std::unexpected(dest.error());
      if (dest->parent_path().empty()) return std::unexpected(AppError::not_a_book());
      if (auto made = platform::create_folders(dest->parent_path()); !made)
        return std::unexpected(AppError::io(made.error()));
      if (auto r = work::vacuum_into_copy(*companion, *dest); !r) return r;
    }
    // The final name appears only after every database has been copied, so a failure on the way
    // leaves no partial backup under a name that the listing accepts.
    if (auto moved = platform::move_no_replace(staging, target); !moved)
      return std::unexpected(AppError::io(moved.error()));
    return {};
  };
  auto result = fill();
  // An error during the clean-up is dropped so that the caller gets the one that stopped the copy.
  if (!result) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
  return result;
}

fs::path next_backup_target(const fs::path& folder, std::string_view stem, std::string_view stamp,
                            bool single_file) {
  auto name = [&](std::string_view s) {
    std::string n = std::string(stem) + " " + std::string(s);
    if (single_file) n += ".dirad";
    return folder / n;
  };
  fs::path target = name(stamp);
  if (!exists_any(target)) return target;
  // A second copy within the same second gets "-0001", the next "-0002". The search ends at 9999,
  // whose name is returned without a check whether it is taken.
  for (int counter = 1; counter <= 9999; ++counter) {
    char suffix[16];  // room for any int, so the compiler sees no truncation
    std::snprintf(suffix, sizeof suffix, "-%04d", counter);
    target = name(std::string(stamp) + suffix);
    if (counter == 9999 || !exists_any(target)) break;
  }
  return target;
}

// Needs the list newest first. It keeps the ten newest copies and the newest copy of each of the
// fourteen latest days that have one. With twelve copies today and one yesterday, indexes 0 to 9
// and 12 stay, while 10 and 11 go.
std::vector<bool> backups_to_keep(const std::vector<BackupEntry>& list) {
  std::vector<bool> keep(list.size(), false);
  std::vector<std::string> days;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i < 10) keep[i] = true;
    std::string day = list[i].stamp.substr(0, 10);
    if (days.empty() || days.back() != day) {
      if (days.size() < 14) keep[i] = true;
      days.push_back(std::move(day));
    }
  }
  return keep;
}

void prune_work_backups(const fs::path& root, const fs::path& book_path) {
  auto list = list_work_backups(root, book_path);
  auto keep = backups_to_keep(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Deletion errors are ignored: a copy that could not be removed is listed again at the next
    // pruning.
    if (keep[i]) continue;
    std::error_code ec;
    auto status = fs::symlink_status(list[i].path, ec);
    if (!ec && fs::is_directory(status)) {
      fs::remove_all(list[i].path, ec);
    } else {
      fs::remove(list[i].path, ec);
    }
  }
}

// Returns the new copy's path, or an empty optional when the book is judged unchanged. `force`
// skips that judgement, and without `open_main` the read-only connection also serves for the
// listing.
std::expected<std::optional<fs::path>, AppError> backup_book(const fs::path& root,
                                                             const fs::path& book_path,
                                                             BackupRecord& record, bool force,
                                                             db::Connection* open_main) {
  // Copies read the last committed state through their own connections,
  // never through the open book's read-write connection. That connection,
  // outside any transaction between commands, only tells which files to
  // look at: the check of an unchanged book opens no file as a database.
  std::optional<db::Connection> reader;
  auto open_reader = [&]() -> std::expected<void, AppError> {
    if (reader) return {};
    auto opened = work::open_work_readonly(book_path);
    if (!opened) return std::unexpected(opened.error());
    reader = std::move(*opened);
    return {};
  };
  if (!open_main) {
    if (auto r = open_reader(); !r) return std::unexpected(r.error());
  }
  db::Connection& listing = open_main ? *open_main : *reader;

  // The times are taken before the copying starts. A save that lands during the copy therefore
  // differs from the recorded signature and leads to another backup next time.
  std::vector<FileStamp> signature{stamp_of(book_path)};
  auto entries = work::list_draft_files(listing);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    auto resolved = work::resolve_draft_path(book_path, entry.entry);
    if (!resolved) return std::unexpected(resolved.error());
    signature.push_back(stamp_of(*resolved));
    std::error_code ec;
    if (!fs::is_regular_file(*resolved, ec)) {
      // A companion missing from its expected place is searched for by the book's work_id and its
      // draft id. The extra stamp, known or not, makes the signature longer, so a file that goes
      // missing counts as a change.
      FileStamp located;
      auto work_id = work::read_meta(listing, "work_id");
      if (work_id && *work_id) {
        if (auto found = work::locate_draft_file(book_path, entry.entry, **work_id, entry.draft_id))
          located = stamp_of(*found);
      }
      signature.push_back(located);
    }
  }

  // A record kept for another book must not vouch for this one, so its signature is dropped and
  // the check falls back to the copies on disk.
  if (!record.path || !work::same_path_components(record.path->native(), book_path.native())) {
    record.path = book_path;
    record.signature.reset();
  }
  if (!force) {
    bool unchanged = false;
    if (record.signature) {
      unchanged = *record.signature == signature;
    } else {
      auto listed = list_work_backups(root, book_path);
      if (!listed.empty()) {
        // Without a recorded signature, the newest copy decides: book files last changed at 100
        // and 120 are covered by a copy from 120 or later, but not by one from 110. If no file
        // time could be read at all, the book counts as unchanged.
        auto newest = newest_time(signature);
        auto copied = file_modified_time(listed.front().path);
        unchanged = !newest || (copied && *copied >= *newest);
      }
    }
    if (unchanged) {
      record.signature = std::move(signature);
      return std::optional<fs::path>{};
    }
  }

  if (auto r = open_reader(); !r) return std::unexpected(r.error());
  auto folder = work::create_work_backup_dir(root, book_path);
  if (!folder) return std::unexpected(folder.error());
  auto stamp = backup_stamp(*reader);
  if (!stamp) return std::unexpected(stamp.error());
  // The draft files are listed again through the reader that makes the copy, so the choice between
  // file and folder follows the state being copied.
  auto companions = work::list_draft_files(*reader);
  if (!companions) return std::unexpected(companions.error());
  fs::path target =
      next_backup_target(*folder, work::file_stem_text(book_path), *stamp, companions->empty());
  auto copied = companions->empty()
                    ? work::vacuum_into_copy(*reader, target)
                    : backup_companion_files(*reader, book_path, *companions, target);
  if (!copied) return std::unexpected(copied.error());
  prune_work_backups(root, book_path);
  // Stored only after the copy succeeded; a failed attempt leaves the earlier signature, and the
  // next call tries again.
  record.signature = std::move(signature);
  return std::optional<fs::path>(target);
}

BackupStatus read_backup_status(const platform::Folders& folders, const fs::path& book_path) {
  fs::path root = backup_root_dir(folders, prefs::load_prefs(folders.config));
  BackupStatus status;
  auto list = list_work_backups(root, book_path);
  if (!list.empty()) {
    // The stamp "2024-05-06 142530" is shown as "2024-05-06 14:25"; seconds and counter are
    // dropped.
    const std::string& s = list.front().stamp;
    status.last = s.substr(0, 13) + ":" + s.substr(13, 2);
  }
  status.folder = work::path_text(work::work_backup_dir(root, book_path));
  return status;
}

}  // namespace quillstead::backup
