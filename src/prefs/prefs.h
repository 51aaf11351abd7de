// The settings record kept in "prefs.json" in the configuration folder.
//
// Reading is forgiving (a missing or unparsable file gives the defaults) but
// strict about shape: a value of the wrong type anywhere makes the whole file
// unparsable, so a hand-edited mistake never half-applies. Every change is a
// read-modify-write under AppState::prefs_lock; nothing is cached.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"

namespace quillstead::prefs {

inline constexpr std::size_t kMaxRecent = 6;
inline constexpr std::string_view kPrefsFile = "prefs.json";
// Far above any real settings file; a longer one is treated as unparsable.
inline constexpr std::size_t kMaxPrefsFileBytes = 4 * 1024 * 1024;
// The file error's text when a save would go past kMaxPrefsFileBytes.
inline constexpr std::string_view kPrefsTooLarge = "设置内容超过 4 MiB，无法保存";
// The file error's text when the configuration folder is unknown.
inline constexpr std::string_view kNoConfigFolder = "找不到存放设置的文件夹";

struct RecentBook {
  std::string path;
  std::string title;
  friend bool operator==(const RecentBook&, const RecentBook&) = default;
};

struct OrbPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string edge = "free";  // "left", "free" or "right"
  friend bool operator==(const OrbPosition&, const OrbPosition&) = default;
};

struct InspirationPrefs {
  bool show_orb = true;
  bool tray_only = false;
  bool autostart = false;
  bool double_copy = false;
  bool copy_screenshot = false;
  std::vector<std::string> blocked_apps;
  bool close_hint_seen = false;
  bool autostart_hint_seen = false;
  std::optional<std::string> last_monitor;
  std::map<std::string, OrbPosition> positions;
  // The earlier form of the inspiration switch; read, folded into `modules`
  // by the repairs, never written.
  std::optional<bool> enabled;
  friend bool operator==(const InspirationPrefs&, const InspirationPrefs&) = default;
};

// std::map keeps its keys in byte order, which is also the written order.
struct Prefs {
  bool ai_enabled = true;
  std::map<std::string, bool> modules;  // an absent id counts as on
  std::uint64_t dormant_after = 8;
  std::string ai_provider = "deepseek";
  bool meme_block_high = false;
  std::optional<bool> materials_web;
  bool materials_web_seen = false;
  bool materials_web_confirm_each = false;
  bool materials_small_skip = false;
  std::map<std::string, std::string> meme_level;  // work id → "off", "moderate", "open"
  bool highlight = true;
  bool term_completion = true;
  std::string font_size = "m";
  std::string prose_font = "serif";
  std::string theme = "auto";
  std::string look = "pure";
  std::string home_view = "auto";
  std::uint32_t ai_confirm_above_fen = 100;
  std::map<std::string, std::string> shortcuts;  // action id → accelerator
  bool backup_enabled = true;
  std::uint32_t backup_minutes = 10;
  std::uint32_t script_dialogue_rate = 220;
  std::uint32_t script_action_rate = 350;
  std::optional<std::string> last_new_kind;  // "dirad" or "script"
  std::optional<std::string> backup_dir;
  std::vector<RecentBook> recent;  // newest first
  InspirationPrefs inspiration;

  bool module_on(std::string_view id) const;
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// The systems whose own program names the defaults are written in.
enum class HostSystem { Windows, Linux };
#ifdef _WIN32
inline constexpr HostSystem kHostSystem = HostSystem::Windows;
#else
inline constexpr HostSystem kHostSystem = HostSystem::Linux;
#endif

// Password managers whose copies never reach the inspiration library, named
// as the system knows them: executables on Windows; on Linux the X11 window
// class or Wayland app id and the process name (KeePass runs under mono, so
// only its window class "KeePass2" tells it apart).
std::vector<std::string> default_blocked_apps(HostSystem system);

InspirationPrefs default_inspiration_prefs();
Prefs default_prefs();

// The record as a save writes it: all 27 keys in file order.
json::OrderedJson prefs_to_json(const Prefs& prefs);
// The strict reading of one parsed document, repairs included; none when a
// value breaks the record's shape. Keys the record does not have are ignored.
std::optional<Prefs> prefs_from_json(const json::Json& doc);
// The exact text of a save.
std::string prefs_text(const Prefs& prefs);

// Defaults on any failure; takes no lock. An empty folder stands for one the
// shell could not resolve.
Prefs load_prefs(const std::filesystem::path& config_folder);
// A missing file gives the defaults; an unparsable one (or one longer than
// kMaxPrefsFileBytes) is moved to "prefs.json.broken" (replacing an older
// one) and the defaults are used. A
// file that exists but cannot be read (or is not UTF-8) is the file error and
// stays in place. Callers hold prefs_lock around it and the following save.
std::expected<Prefs, AppError> read_prefs_file(const std::filesystem::path& config_folder);
// One reading of the file: the record, the bytes it came from (none when
// there was no file) and the file's stamp, which tells a later look whether
// the file is still the one read (a save renames a new file over it).
struct PrefsStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const PrefsStamp&, const PrefsStamp&) = default;
};
struct PrefsReading {
  Prefs prefs;
  std::optional<std::string> bytes;
  std::optional<PrefsStamp> stamp;  // none: there was no file
};
// read_prefs_file with what it read.
std::expected<PrefsReading, AppError> read_prefs_reading(
    const std::filesystem::path& config_folder);
// The stamp of "prefs.json" as it is now; none when it is missing or cannot
// be looked at.
std::optional<PrefsStamp> prefs_file_stamp(const std::filesystem::path& config_folder);
// The reading still describes the file: its stamp is unchanged.
bool reading_is_current(const std::filesystem::path& config_folder, const PrefsReading& reading);

// Writes a new "prefs.json.tmp-<random>" in the folder (0600, never through a
// link planted there), syncs it and renames it over "prefs.json", so a reader
// sees the old or the new file whole. A missing folder is made 0700. A record
// whose text would pass kMaxPrefsFileBytes is refused and nothing is written.
std::expected<void, AppError> save_prefs(const std::filesystem::path& config_folder,
                                         const Prefs& prefs);
// save_prefs, skipped when its text would be the bytes `reading` found, so
// that a change that changes nothing leaves the file and its time alone.
std::expected<void, AppError> save_prefs_if_changed(const std::filesystem::path& config_folder,
                                                    const Prefs& prefs,
                                                    const PrefsReading& reading);

// Equal after "\" → "/" and full lower-casing of both.
bool same_book_path(std::string_view a, std::string_view b);

// The recent list with `book` in front, every other spelling of it removed
// and at most six entries kept.
void put_recent_first(Prefs& prefs, RecentBook book);

}  // namespace quillstead::prefs
