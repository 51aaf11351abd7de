// A change of the settings record as the settings update carries it: only
// the members it names change, each by its field's rule. Members that cannot
// be patched, and members with other names, are ignored without an error,
// since a caller may send back a whole settings view it was given.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/value.h"
#include "prefs/prefs.h"
#include "prefs/shortcuts.h"

namespace quillstead::prefs {

inline constexpr std::string_view kBackupMinutesRange = "自动备份间隔请输入 1 至 1440 分钟";
inline constexpr std::string_view kDormantRange = "请输入 1 至 99 之间的章数";

struct InspirationPatch {
  InspirationPrefs values;    // the carried values, where `present` says so
  std::vector<bool> present;  // one per field of the inspiration record
};

struct PrefsPatch {
  Prefs values;
  std::vector<bool> present;  // one per field of the settings record
  ShortcutPatch shortcuts;
  InspirationPatch inspiration;

  // The patch carries `key` (a member of the record) with a value.
  bool carries(std::string_view key) const;
};

// Reads a patch; a value of the wrong shape for a member that can be patched
// refuses the whole patch with "<member>: invalid type: …" (nested members
// as "inspiration.showOrb"). Absent and null members leave their setting.
std::expected<PrefsPatch, std::string> read_prefs_patch(const json::Json& value);

// Applies a patch to a record read just before: first the backup interval's
// range, then the shortcut overrides (apply_shortcut_patch), then every other
// member by its rule. On failure the record may be half changed; the caller
// saves only a record that applied whole.
std::expected<void, AppError> apply_prefs_patch(Prefs& record, const PrefsPatch& patch);

}  // namespace quillstead::prefs
