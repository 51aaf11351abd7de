#include "work/new_book.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mentions/mentions.h"
#include "platform/files.h"
#include "structure/stages.h"
#include "text/utf8.h"
#include "text/word_count.h"
#include "work/connection.h"
#include "work/drafts.h"
#include "work/migrate.h"
#include "work/paths.h"

namespace quillstead::work {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuildFileNameText = "这个文件名是新建书时的临时文件名，请换一个名字";

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::generic_category()));
}

void remove_with_journal(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
  fs::remove(fs::path(path.native() + "-journal"), ignored);
}

// The pages every new book starts from: the current schema, built once per
// process by the real migrations. Replaying the versions costs far more than
// writing their result, and a new book has nothing to migrate.
std::expected<const std::string*, AppError> fresh_schema_image() {
  static std::mutex mutex;
  static std::optional<std::string> image;
  std::lock_guard lock(mutex);
  if (image) return &*image;
  auto conn = db::Connection::open_memory();
  if (!conn) return std::unexpected(conn.error());
  if (auto r = conn->exec("PRAGMA foreign_keys = ON;"); !r) return std::unexpected(r.error());
  if (auto r = migrate_work_db(*conn); !r) return std::unexpected(r.error());
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(conn->raw(), "main", &size, 0);
  if (!bytes) return std::unexpected(AppError::database("out of memory"));
  image.emplace(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return &*image;
}

// The values that make a fresh schema one book's own, drawn as the schema
// scripts draw them: its identity and the creation time of its main draft.
constexpr std::string_view kOwnIdentity = R"sql(
UPDATE meta SET value = lower(
  hex(randomblob(4)) || '-' ||
  hex(randomblob(2)) || '-4' ||
  substr(hex(randomblob(2)), 2) || '-a' ||
  substr(hex(randomblob(2)), 2) || '-' ||
  hex(randomblob(6))) WHERE key = 'work_id';
UPDATE drafts SET created_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = 1;
)sql";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The names of the build files of this process's creates still running. A
// cleaner never opens one of them: closing a descriptor of a file drops every
// fcntl lock this process holds on it, SQLite's included.
std::mutex g_live_builds_mutex;
std::set<std::string> g_live_builds;

// A leftover is only taken for one when nothing holds its in-use lock and it
// has not been written for a while: that covers the moment between its
// creation and the lock, and a file system whose locks other computers do
// not see. Where locks are not offered at all, only a day settles it.
constexpr auto kStaleAfterUnlocked = std::chrono::minutes(10);
constexpr auto kStaleAfterUnknown = std::chrono::hours(24);

bool is_stale_build_file(int folder_fd, const std::string& name) {
  {
    std::lock_guard lock(g_live_builds_mutex);
    if (g_live_builds.contains(name)) return false;
  }
  struct stat seen;
  if (::fstatat(folder_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid()) return false;
  platform::FileHandle file(
      ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat opened;
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || opened.st_ino != seen.st_ino ||
      opened.st_dev != seen.st_dev)
    return false;
  auto age = std::chrono::system_clock::now() -
             std::chrono::system_clock::time_point(std::chrono::seconds(opened.st_mtim.tv_sec));
  auto held = platform::in_use_lock_held(file.get());
  if (!held) return age > kStaleAfterUnknown;
  return !*held && age > kStaleAfterUnlocked;
}

// Removes what crashed creates left in `folder`: build files of this
// program that no live create holds, each with its journal. Best effort.
void remove_stale_build_files(const fs::path& folder) {
  // A folder of any size is looked through only so far.
  constexpr int kMostEntries = 20000;
  platform::FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  std::vector<std::string> stale;
  std::error_code ec;
  int seen = 0;
  for (fs::directory_iterator it(folder, ec);
       !ec && it != fs::directory_iterator() && seen < kMostEntries; it.increment(ec), ++seen) {
    std::string name = it->path().filename().native();
    if (!name.ends_with(kBuildFileSuffix) || !is_build_file_name(name)) continue;
    if (is_stale_build_file(dir.get(), name)) stale.push_back(std::move(name));
  }
  for (const auto& name : stale) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    ::unlinkat(dir.get(), (name + "-journal").c_str(), 0);
  }
}

// The file a new book is built in, beside its final name. The name is hidden
// and does not end in ".dirad", and every opener refuses it. While the build
// runs its descriptor holds the in-use lock, so a create beside it knows it
// is not a leftover; the guard removes it unless the finished book was moved
// away.
class BuildFile {
 public:
  static std::expected<BuildFile, AppError> create_beside(const fs::path& target,
                                                          std::string_view contents,
                                                          std::optional<::mode_t> mode) {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
      std::uint64_t token = (static_cast<std::uint64_t>(random()) << 32) ^ random();
      char name[40];
      std::snprintf(name, sizeof name, "%s%016llx%s", kBuildFilePrefix.data(),
                    static_cast<unsigned long long>(token), kBuildFileSuffix.data());
      BuildFile file(target.parent_path(), name);
      int fd = ::open(file.path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) {
        file.released_ = true;  // not ours
        if (errno == EEXIST && attempt < 8) continue;
        return std::unexpected(errno_error(errno));
      }
      file.handle_ = platform::FileHandle(fd);
      // A file system without these locks still builds; the age rule then
      // keeps the file from cleaners.
      (void)platform::hold_in_use_lock(fd);
      // Exact, whatever the umask, before a byte is in it.
      if (mode && ::fchmod(fd, *mode) != 0) return std::unexpected(errno_error(errno));
      if (!write_all(fd, contents)) return std::unexpected(errno_error(errno));
      return file;
    }
  }
  BuildFile(BuildFile&& other) noexcept
      : path_(std::move(other.path_)),
        name_(std::exchange(other.name_, {})),
        handle_(std::move(other.handle_)),
        released_(std::exchange(other.released_, true)) {}
  BuildFile& operator=(BuildFile&&) = delete;
  // Runs only once every SQLite connection on the file is closed: closing the
  // descriptor drops this process's fcntl locks on it.
  ~BuildFile() {
    if (!released_) remove_with_journal(path_);
    (void)handle_.close();
    if (!name_.empty()) {
      std::lock_guard lock(g_live_builds_mutex);
      g_live_builds.erase(name_);
    }
  }
  const fs::path& path() const { return path_; }
  // Through the descriptor that holds the in-use lock: syncing through
  // another one would cost an open and a close.
  std::expected<void, std::error_code> sync() const {
    if (::fsync(handle_.get()) != 0)
      return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
  }
  // The finished book has taken its name: nothing to remove, nothing to hold.
  void release() {
    released_ = true;
    (void)handle_.close();
  }

 private:
  BuildFile(const fs::path& folder, std::string name) : path_(folder / name) {
    std::lock_guard lock(g_live_builds_mutex);
    if (g_live_builds.insert(name).second) name_ = std::move(name);
  }
  fs::path path_;
  std::string name_;  // as registered among the live builds; empty when not
  platform::FileHandle handle_;
  bool released_ = false;
};

// A name is taken by any entry, a dangling link included; one that cannot be
// looked at (no such folder aside) cannot be created either.
std::expected<void, AppError> check_name_free(const fs::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0)
    return std::unexpected(AppError::already_exists(path.string()));
  if (errno != ENOENT) return std::unexpected(errno_error(errno));
  return {};
}

std::expected<void, AppError> build_book(db::Connection& conn, const std::string& title,
                                         const NewBookContent& content) {
  if (auto r = configure_work_connection(conn); !r) return r;
  // Nothing in the file is worth protecting yet: a crash leaves only the
  // build file, never a book. So no journal on disk and no sync per
  // transaction; the finished file is synced once before it takes its name.
  if (auto r = conn.exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;"); !r)
    return std::unexpected(r.error());
  // The pages are the current schema as migrate_work_db left it in this
  // process, so its version is all there is to confirm.
  auto version = db::query_int64(conn, "PRAGMA user_version");
  if (!version) return std::unexpected(version.error());
  if (version->value_or(-1) != kCurrentSchemaVersion) {
    if (auto r = migrate_work_db(conn); !r) return r;
  }
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::PrivateFile);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = conn.exec(kOwnIdentity); !r) return std::unexpected(r.error());
  if (auto r = db::execute(
          conn,
          "INSERT INTO meta (key, value) VALUES ('title', ?1), ('story_weave_color_seed', "
          "CAST(random() AS TEXT))",
          title);
      !r)
    return std::unexpected(r.error());
  if (auto r = content(conn); !r) return r;
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  // Last, so that a file cut short anywhere before carries no application id
  // and every opener refuses it.
  if (auto r = conn.exec("PRAGMA application_id = " + std::to_string(kApplicationId) + ";"); !r)
    return std::unexpected(r.error());
  return {};
}

}  // namespace

std::expected<NewBook, AppError> create_new_book_file(const fs::path& path, std::string_view title,
                                                      const NewBookContent& content,
                                                      std::optional<::mode_t> mode) {
  std::string trimmed(text::trim_white(title));
  if (trimmed.empty()) return std::unexpected(AppError::empty_title());
  // A book under such a name would be taken for a leftover and removed.
  if (is_build_file_name(path.filename().native()))
    return std::unexpected(AppError::script(std::string(kBuildFileNameText)));
  if (auto r = check_name_free(path); !r) return std::unexpected(r.error());
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  remove_stale_build_files(folder);
  auto image = fresh_schema_image();
  if (!image) return std::unexpected(image.error());
  auto build = BuildFile::create_beside(path, **image, mode);
  if (!build) return std::unexpected(build.error());
  {
    auto conn = db::Connection::open(build->path(), db::Connection::Mode::ReadWrite);
    if (!conn) return std::unexpected(conn.error());
    conn->set_busy_timeout(db::default_busy_timeout_ms());
    if (auto r = build_book(*conn, trimmed, content); !r) return std::unexpected(r.error());
  }  // closed: SQLite names its journal after the path it opened
  if (auto r = build->sync(); !r) return std::unexpected(AppError::io(r.error()));
  // Never replaces: a file that appeared under the name meanwhile stays.
  if (auto r = platform::move_no_replace(build->path(), path); !r) {
    if (r.error() == std::errc::file_exists)
      return std::unexpected(AppError::already_exists(path.string()));
    return std::unexpected(AppError::io(r.error()));
  }
  build->release();
  // Makes the new name durable; the book is complete either way.
  (void)platform::sync_to_disk(folder);
  auto conn = open_work_connection(path);
  if (!conn) {
    remove_with_journal(path);
    return std::unexpected(conn.error());
  }
  return NewBook{std::move(*conn), std::move(trimmed)};
}

std::expected<void, AppError> seed_first_draft(db::Connection& conn, bool is_script) {
  if (!is_script) return insert_starter_volume(conn);
  auto draft = insert_script_draft_row(conn, "剧本", 1);
  if (!draft) return std::unexpected(draft.error());
  auto volume =
      db::bound(conn, "INSERT INTO volumes (title, sort, draft_id) VALUES ('剧本', 0, ?1)", *draft);
  if (!volume) return std::unexpected(volume.error());
  if (auto r = volume->run(); !r) return std::unexpected(r.error());
  // The first episode of a fresh draft: its only volume, the first default
  // episode title, the first place.
  if (auto r = db::execute(
          conn,
          "INSERT INTO chapters (volume_id, draft_id, title, sort, arc_id, script_lines)\n"
          "VALUES (?1, ?2, '第1集', 0, NULL, NULL)",
          conn.last_insert_rowid(), *draft);
      !r)
    return std::unexpected(r.error());
  return write_current_draft(conn, *draft);
}

std::expected<void, AppError> write_imported_book(const std::vector<ImportVolume>& volumes,
                                                  db::Connection& conn) {
  if (auto r = write_imported_volumes(volumes, conn); !r) return r;
  return mentions::rebuild_mention_index(conn);
}

std::expected<void, AppError> write_imported_volumes(const std::vector<ImportVolume>& volumes,
                                                     db::Connection& conn) {
  auto chapter = db::bound(conn,
                           "INSERT INTO chapters (volume_id, title, sort, content, word_count)\n"
                           "         VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!chapter) return std::unexpected(chapter.error());
  std::int64_t volume_sort = 0;
  for (const auto& volume : volumes) {
    if (volume.chapters.empty()) continue;
    std::string title(text::trim_white(volume.title));
    if (title.empty()) title = "正文";
    if (auto r = db::execute(conn, "INSERT INTO volumes (title, sort) VALUES (?1, ?2)", title,
                             volume_sort++);
        !r)
      return std::unexpected(r.error());
    std::int64_t volume_id = conn.last_insert_rowid();
    std::int64_t i = 0;
    for (const auto& c : volume.chapters) {
      std::string content = ai::structure::normalize_newlines(c.content);
      std::string chapter_title(text::trim_white(c.title));
      if (chapter_title.empty()) chapter_title = "无题";
      chapter->reset();
      chapter->bind(1, volume_id)
          .bind(2, chapter_title)
          .bind(3, i++)
          .bind(4, content)
          .bind(5, text::count_visible_chars(content));
      if (auto r = chapter->run(); !r) return std::unexpected(r.error());
    }
  }
  return {};
}

}  // namespace quillstead::work
