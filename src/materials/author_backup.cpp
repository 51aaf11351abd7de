/*
 * Copies the author's tables into a new database file and thins out the older copies.
 * backup_author_tables lists the finished backups, claims an unused ".pending" name, fills that
 * file through an attached connection and renames it to ".db" only when the copy is complete. The
 * list is taken before the new file exists, so the thinning at the end cannot count or remove it.
 * From the claim to the rename, a failure removes the pending file.
 */
#include "materials/author_backup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "runtime/wall_clock.h"
#include "text/utf8.h"

namespace quillstead::materials {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "materials-";

// The number in a backup's name with its leading zeros dropped; empty when
// the middle of the name is not all digits.
std::string number_of(std::string_view middle) {
  if (middle.empty() ||
      !std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  // All zeros become "0", because an empty string already means that the name holds no number.
  const auto first = middle.find_first_not_of('0');
  return std::string(first == std::string_view::npos ? "0" : middle.substr(first));
}

// Needs names that passed the filter in list_author_backups, since the prefix and the three
// characters of ".db" are cut off unchecked.
bool newer(const std::string& a, const std::string& b) {
  const std::string_view ma =
      std::string_view(a).substr(kPrefix.size(), a.size() - kPrefix.size() - 3);
  const std::string_view mb =
      std::string_view(b).substr(kPrefix.size(), b.size() - kPrefix.size() - 3);
  const std::string na = number_of(ma), nb = number_of(mb);
  if (!na.empty() && !nb.empty()) {
    // Without leading zeros the longer number is the larger, so numbers of any length compare as
    // text: "materials-010.db" comes before "materials-9.db".
    if (na.size() != nb.size()) return na.size() > nb.size();
    if (na != nb) return na > nb;
    return a > b;
  }
  if (na.empty() != nb.empty()) return !na.empty();  // numbered names before odd ones
  return a > b;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    // The decoder stands U+FFFD in for a bad sequence; a real one is 3 bytes.
    if (text::decode_utf8(s, pos) == 0xFFFD && s.substr(at, pos - at) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

// Leftovers of a backup that never finished (the process ended inside one);
// only called while this process's backup mutex is held.
void clear_pending(const fs::path& folder) {
  // Errors are swallowed, so a leftover that cannot be removed does not stop the new backup.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (name.starts_with(kPrefix) && name.ends_with(".pending") &&
        it->symlink_status(type_ec).type() == fs::file_type::regular)
      fs::remove(it->path(), type_ec);
  }
}

// One transaction makes the copied tables show a single state of the store. CREATE TABLE AS takes
// over columns and rows, but no indexes, keys or constraints.
std::string batch_sql() {
  std::string sql = "BEGIN;PRAGMA author_backup.application_id=0x4e4d4154;";
  for (const char* table : kAuthorTables)
    sql += std::string("CREATE TABLE author_backup.") + table + " AS SELECT * FROM main." + table +
           ";";
  return sql + "COMMIT;";
}

}  // namespace

fs::path author_backup_folder(const MaterialsDb& store) {
  return store.path.parent_path() / "备份";
}

std::string author_backup_name(std::int64_t ns, std::string_view extension) {
  char digits[32];
  // Clamping at 0 keeps a minus sign out of the name, and 20 digits have room for the largest
  // 64-bit value, which has 19.
  std::snprintf(digits, sizeof digits, "%020lld",
                static_cast<long long>(std::max<std::int64_t>(ns, 0)));
  return std::string(kPrefix) + digits + std::string(extension);
}

std::expected<std::vector<fs::path>, AppError> list_author_backups(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(folder, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const auto& file = it->path().filename();
    const std::string name = file.string();
    std::error_code type_ec;
    if (!name.starts_with(kPrefix) || !name.ends_with(".db") || !valid_utf8(name)) continue;
    // symlink_status looks at the link itself, so a link to a regular file is passed over too.
    if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
    names.push_back(name);
  }
  // A folder that is missing or unreadable is an error, not an empty list.
  if (ec) return std::unexpected(AppError::io(ec));
  std::sort(names.begin(), names.end(), newer);
  std::vector<fs::path> out;
  out.reserve(names.size());
  for (const auto& n : names) out.push_back(folder / n);
  return out;
}

std::expected<fs::path, AppError> backup_author_tables(
    const MaterialsDb& store, const std::function<std::int64_t()>& now_ns) {
  // Shared by all calls in the process; without it clear_pending could delete the file another
  // call is still filling.
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);

  const fs::path folder = author_backup_folder(store);
  if (auto made = platform::create_folders(folder); !made)
    return std::unexpected(AppError::io(made.error()));
  auto earlier = list_author_backups(folder);
  if (!earlier) return std::unexpected(std::move(earlier.error()));
  clear_pending(folder);

  // Claim a name nothing stands at; the clock may repeat or step back.
  std::int64_t ns = now_ns ? std::max<std::int64_t>(now_ns(), 0) : runtime::wall_clock_ns();
  fs::path pending, finished;
  for (;; ++ns) {
    pending = folder / author_backup_name(ns, ".pending");
    finished = folder / author_backup_name(ns, ".db");
    std::error_code ec;
    // Asking for the link's own status makes a dangling link count as a taken name.
    if (fs::exists(fs::symlink_status(finished, ec))) continue;
    auto claimed = platform::create_exclusive(pending, 0600);
    if (claimed) break;
    // A taken name moves on to the next nanosecond; any other error ends the search, which could
    // otherwise go on failing without end.
    if (claimed.error() != std::errc::file_exists)
      return std::unexpected(AppError::io(claimed.error()));
  }
  const auto drop_pending = [&] {
    std::error_code ec;
    fs::remove(pending, ec);
  };

  auto conn = db::Connection::open(store.path, db::Connection::Mode::ReadWrite);
  if (!conn) {
    drop_pending();
    return std::unexpected(std::move(conn.error()));
  }
  // Binding the path spares any quoting. The claimed file is still empty, which SQLite accepts as
  // a new database.
  auto attach = conn->prepare("ATTACH DATABASE ?1 AS author_backup");
  if (attach) {
    attach->bind(1, pending.string());
    if (auto ran = attach->run(); !ran) attach = std::unexpected(std::move(ran.error()));
  }
  if (!attach) {
    drop_pending();
    return std::unexpected(std::move(attach.error()));
  }
  auto copied = conn->exec(batch_sql());
  // A failure midway leaves the batch's BEGIN open, and SQLite does not detach a database inside a
  // transaction.
  if (!copied) (void)conn->exec("ROLLBACK;");
  auto detached = conn->exec("DETACH DATABASE author_backup;");
  // The connection lets go of the files before the rename below.
  conn->close();
  if (!copied || !detached) {
    drop_pending();
    return std::unexpected(std::move(!copied ? copied.error() : detached.error()));
  }
  if (auto moved = platform::move_no_replace(pending, finished); !moved) {
    drop_pending();
    return std::unexpected(AppError::io(moved.error()));
  }
  // All but the two newest earlier backups go; a deletion that fails is not
  // the backup's failure.
  for (std::size_t i = 2; i < earlier->size(); ++i) {
    // The list runs newest first, so of five earlier backups those at index 2, 3 and 4 go.
    std::error_code ec;
    fs::remove((*earlier)[i], ec);
  }
  return finished;
}

}  // namespace quillstead::materials
