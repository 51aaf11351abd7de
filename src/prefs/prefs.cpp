#include "prefs/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/parse.h"
#include "platform/files.h"
#include "work/paths.h"

namespace quillstead::prefs {

namespace fs = std::filesystem;

namespace {

AppError errno_error(int err) {
  return AppError::io(std::error_code(err, std::generic_category()));
}

PrefsStamp stamp_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

bool Prefs::module_on(std::string_view id) const {
  auto it = modules.find(std::string(id));
  return it == modules.end() || it->second;
}

std::vector<std::string> default_blocked_apps(HostSystem system) {
  if (system == HostSystem::Windows)
    return {"KeePass.exe",   "KeePassXC.exe",   "1Password.exe", "1PasswordNativeMessagingHost.exe",
            "Bitwarden.exe", "PasswordSafe.exe"};
  return {"keepassxc", "org.keepassxc.KeePassXC", "KeePass2", "1password",
          "bitwarden", "com.bitwarden.desktop",   "pwsafe"};
}

InspirationPrefs default_inspiration_prefs() {
  InspirationPrefs i;
  i.blocked_apps = default_blocked_apps(kHostSystem);
  return i;
}

Prefs default_prefs() {
  Prefs p;
  p.inspiration = default_inspiration_prefs();
  return p;
}

std::string prefs_text(const Prefs& prefs) {
  // Paths from the file system may hold bytes that are not UTF-8; they are
  // written replaced rather than failing the whole save.
  return prefs_to_json(prefs).dump(2, ' ', false, json::OrderedJson::error_handler_t::replace);
}

Prefs load_prefs(const fs::path& config_folder) {
  if (config_folder.empty()) return default_prefs();
  auto read = read_prefs_file(config_folder);
  return read ? std::move(*read) : default_prefs();
}

std::expected<PrefsReading, AppError> read_prefs_reading(const fs::path& config_folder) {
  const fs::path file = config_folder / kPrefsFile;
  platform::FileHandle fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return PrefsReading{default_prefs(), std::nullopt, std::nullopt};
    return std::unexpected(errno_error(errno));
  }
  // One byte past the cap is enough to know the file is too long; reading on
  // would only hold the whole of it in memory.
  std::string bytes;
  char buf[8192];
  while (bytes.size() <= kMaxPrefsFileBytes) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  struct stat st {};
  std::optional<PrefsStamp> stamp;
  if (::fstat(fd.get(), &st) == 0) stamp = stamp_of(st);
  (void)fd.close();
  const bool oversized = bytes.size() > kMaxPrefsFileBytes;
  // Text that is not UTF-8 is a read failure, not a parse failure: the file
  // stays where it is and changes fail until the author fixes it.
  if (!oversized && work::valid_utf8(bytes) != bytes)
    return std::unexpected(AppError::io("文件内容不是有效的 UTF-8 文本"));

  std::optional<Prefs> parsed;
  if (!oversized)
    if (auto doc = json::parse_strict(bytes)) parsed = prefs_from_json(*doc);
  if (parsed) return PrefsReading{std::move(*parsed), std::move(bytes), stamp};
  // Only the latest unparsable file is kept; a failed move still gives the
  // defaults, and the next save replaces the file anyway.
  std::error_code ec;
  fs::path broken = file;
  broken += ".broken";
  fs::rename(file, broken, ec);
  // The file read is gone (or stays broken): either way the next look at it
  // must read again rather than trust these bytes.
  return PrefsReading{default_prefs(), std::nullopt, ec ? stamp : std::nullopt};
}

std::expected<Prefs, AppError> read_prefs_file(const fs::path& config_folder) {
  auto read = read_prefs_reading(config_folder);
  if (!read) return std::unexpected(read.error());
  return std::move(read->prefs);
}

std::optional<PrefsStamp> prefs_file_stamp(const fs::path& config_folder) {
  struct stat st {};
  if (config_folder.empty() || ::stat((config_folder / kPrefsFile).c_str(), &st) != 0)
    return std::nullopt;
  return stamp_of(st);
}

bool reading_is_current(const fs::path& config_folder, const PrefsReading& reading) {
  return prefs_file_stamp(config_folder) == reading.stamp;
}

std::expected<void, AppError> save_prefs(const fs::path& config_folder, const Prefs& prefs) {
  if (config_folder.empty()) return std::unexpected(AppError::io(std::string(kNoConfigFolder)));
  if (auto made = platform::create_folders(config_folder); !made)
    return std::unexpected(AppError::io(made.error()));
  const std::string text = prefs_text(prefs);
  // A file the next read would set aside is not written at all.
  if (text.size() > kMaxPrefsFileBytes)
    return std::unexpected(AppError::io(std::string(kPrefsTooLarge)));
  if (auto written =
          platform::replace_file(config_folder / kPrefsFile, text, platform::kPrivateFileMode);
      !written)
    return std::unexpected(AppError::io(written.error()));
  return {};
}

std::expected<void, AppError> save_prefs_if_changed(const fs::path& config_folder,
                                                    const Prefs& prefs,
                                                    const PrefsReading& reading) {
  if (reading.bytes && prefs_text(prefs) == *reading.bytes) return {};
  return save_prefs(config_folder, prefs);
}

bool same_book_path(std::string_view a, std::string_view b) {
  return work::fold_book_path(a) == work::fold_book_path(b);
}

void put_recent_first(Prefs& prefs, RecentBook book) {
  std::erase_if(prefs.recent,
                [&](const RecentBook& r) { return same_book_path(r.path, book.path); });
  prefs.recent.insert(prefs.recent.begin(), std::move(book));
  if (prefs.recent.size() > kMaxRecent) prefs.recent.resize(kMaxRecent);
}

}  // namespace quillstead::prefs
