// The settings record kept in "prefs.json" in the configuration folder. The
// members the book files code reads are typed; every other member is kept as
// it was read and written back unchanged.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/app_error.h"

namespace quillstead::prefs {

inline constexpr std::size_t kMaxRecent = 6;

struct RecentBook {
  std::string path;
  std::string title;
};

struct Prefs {
  std::vector<RecentBook> recent;  // newest first, at most six
  bool backup_enabled = true;
  int backup_minutes = 10;  // 1 to 1440
  std::optional<std::string> backup_dir;
  std::optional<std::string> last_new_kind;  // "dirad", "script" or none
  nlohmann::ordered_json other = nlohmann::ordered_json::object();

  // A module switch; a missing key counts as on.
  bool module_on(std::string_view id) const;
};

Prefs prefs_from_json(const nlohmann::ordered_json& doc);
nlohmann::ordered_json prefs_to_json(const Prefs& prefs);

// Defaults on any failure; takes no lock.
Prefs load_prefs(const std::filesystem::path& config_folder);
// A missing file gives the defaults; an unparsable one is set aside as
// "prefs.json.broken" and the defaults are used. Callers hold prefs_lock.
std::expected<Prefs, AppError> read_prefs_file(const std::filesystem::path& config_folder);
// Indented JSON to a temporary file in the folder, then moved over prefs.json.
std::expected<void, AppError> save_prefs(const std::filesystem::path& config_folder, const Prefs& prefs);

// Equal after "\" → "/" and full lower-casing of both.
bool same_book_path(std::string_view a, std::string_view b);

// The recent list with `book` in front and every other spelling of it removed.
void put_recent_first(Prefs& prefs, RecentBook book);

}  // namespace quillstead::prefs
