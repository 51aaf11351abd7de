// Keyboard shortcut bindings: the built-in table of every action's default
// accelerators, the author's overrides over it, and the checks a change of
// the overrides must pass. The front end resolves bindings by the same rule.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace quillstead::prefs {

using Bindings = std::map<std::string, std::string>;   // action id → accelerator
using Overrides = std::map<std::string, std::string>;  // as stored in Prefs::shortcuts
using ShortcutPatch = std::map<std::string, std::optional<std::string>>;  // none removes

// Action id → default accelerators in order of preference; parsed once on
// first use and shared read-only afterwards.
const std::map<std::string, std::vector<std::string>>& builtin_shortcuts();

// One accelerator per action: overrides first, then each remaining action's
// first default that is still free (or its first default when none is).
Bindings resolve_shortcuts(const Overrides& overrides);

// "Ctrl", "Alt", "Shift", "Meta" in that order, each at most once, then one
// key. Without a function key or a modifier other than Shift only a few
// action-bound plain keys are allowed.
bool accelerator_is_valid(std::string_view action, std::string_view accelerator);

// The new overrides, or InvalidShortcut / ShortcutConflict.
std::expected<Overrides, AppError> apply_shortcut_patch(const Overrides& stored,
                                                        const ShortcutPatch& patch);

}  // namespace quillstead::prefs
