/*
 * Makes, lists and prunes copies of the meme database in a folder below the catalogue. The time in
 * each file name is the link between them: backup_memes_db writes it at a fixed width,
 * list_meme_backups sorts by it, and prune_meme_backups deletes from the end of that list.
 */
#include "memes/db/backups.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "runtime/wall_clock.h"
#include "text/utf8.h"

namespace quillstead::memes {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "memes-";
constexpr std::string_view kSuffix = ".db";
constexpr std::size_t kDigits = 24;

// Zeros on the left make text order the same as time order, which the sort in list_meme_backups
// needs. A 64-bit number has at most 20 digits, so the padding length cannot go below zero.
std::string stamp_digits(std::uint64_t ns) {
  std::string digits = std::to_string(ns);
  return std::string(kDigits - digits.size(), '0') + digits;
}

}  // namespace

bool is_backup_name(std::string_view name) {
  // The exact length, 6 + 24 + 3 = 33, comes first so that the range of digits checked below is
  // well defined.
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end() - kSuffix.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<fs::path, AppError> backup_memes_db(MemeStore& store) {
  fs::path folder = store.folder / kBackupFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  std::string digits = stamp_digits(static_cast<std::uint64_t>(runtime::wall_clock_ns()));
  fs::path final_path = folder / (std::string(kPrefix) + digits + std::string(kSuffix));
  // The copy is built under a name is_backup_name refuses, so an incomplete one is neither listed
  // nor counted when pruning. The rename stays within one folder and gives it its real name once
  // it is whole.
  fs::path temp_path = folder / (std::string(kPrefix) + digits + ".tmp");
  std::string temp_text = temp_path.string();
  if (!text::is_valid_utf8(temp_text))
    return std::unexpected(AppError::meme(std::string(kBackupPathUnreadable)));
  if (auto r = db::execute(store.conn, "VACUUM INTO ?1", temp_text); !r)
    return std::unexpected(std::move(r.error()));
  fs::rename(temp_path, final_path, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  return final_path;
}

std::expected<std::vector<fs::path>, AppError> list_meme_backups(const fs::path& catalogue_folder) {
  fs::path folder = catalogue_folder / kBackupFolder;
  std::error_code ec;
  auto status = fs::symlink_status(folder, ec);
  // A missing folder is no failure: no backup has been made yet, and the list is empty.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(AppError::io(ec));
  if (!fs::exists(status)) return std::vector<fs::path>{};
  std::vector<fs::path> out;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(AppError::io(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(AppError::io(ec));
    std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !is_backup_name(name)) continue;
    // Does not follow links, so a link or folder with a fitting name is left out and pruning never
    // removes it.
    auto kind = it->symlink_status(ec);
    if (ec) return std::unexpected(AppError::io(ec));
    if (fs::is_regular_file(kind)) out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop before the
  // check inside it can run.
  if (ec) return std::unexpected(AppError::io(ec));
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() > b.filename().string();
  });
  return out;
}

void prune_meme_backups(const fs::path& catalogue_folder) {
  auto listed = list_meme_backups(catalogue_folder);
  if (!listed) return;
  // The list is newest first, so the entries from kKeptBackups on are the oldest. A file that
  // cannot be removed is passed over and is met again at the next pruning.
  for (std::size_t i = kKeptBackups; i < listed->size(); ++i) {
    std::error_code ignored;
    fs::remove((*listed)[i], ignored);
  }
}

}  // namespace quillstead::memes
