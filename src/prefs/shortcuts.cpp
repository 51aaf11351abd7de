/*
 * Resolves the author's overrides and the built-in defaults into one accelerator per action, and
 * vets changes to those overrides. The table is JSON text parsed into a map sorted by action id,
 * and that id order also decides which action picks its default first. apply_shortcut_patch checks
 * each new accelerator alone and against the present bindings, then resolves the patched overrides
 * once more to look for duplicates. The overrides are passed in and handed back, so the shared
 * table is the only state and it never changes after parsing.
 */
#include "prefs/shortcuts.h"

#include <nlohmann/json.hpp>
#include <set>

namespace quillstead::prefs {

namespace {

// Each list needs at least one entry, since resolve_shortcuts takes its front() unchecked. A
// syntax error in this text shows up as an exception on the first use of the table, not when
// building.
constexpr std::string_view kBuiltinTable = R"({
  "worldPreviousEra": ["ArrowLeft", "Ctrl+Alt+PageUp"],
  "worldNextEra": ["ArrowRight", "Ctrl+Alt+PageDown"],
  "undo": ["Ctrl+Z"],
  "redo": ["Ctrl+Y", "Ctrl+Shift+Z"],
  "deleteStorySegment": ["Delete"],
  "editPlanDirection": ["Enter", "F2"],
  "toggleStorySelection": ["Shift+Space", "Ctrl+Shift+Space", "Alt+Shift+Space"],
  "registerForeshadow": ["Ctrl+Shift+F", "Alt+Shift+F", "Ctrl+Alt+F", "Ctrl+Alt+Shift+F"],
  "lookupMeme": ["Ctrl+Alt+M", "Ctrl+Alt+Shift+M", "Alt+Shift+M"],
  "toggleVidozod": ["Ctrl+J", "Ctrl+Shift+J", "Ctrl+Alt+J", "Alt+Shift+J"],
  "scriptHeading": ["Ctrl+1", "Ctrl+Shift+F1", "Alt+F1"],
  "scriptAction": ["Ctrl+2", "Ctrl+Shift+F2", "Alt+F2"],
  "scriptDialogue": ["Ctrl+3", "Ctrl+Shift+F3", "Alt+F3"],
  "scriptOs": ["Ctrl+4", "Ctrl+Shift+F4", "Alt+Shift+F4"],
  "scriptOv": ["Ctrl+5", "Ctrl+Shift+F5", "Alt+F5"],
  "scriptTransition": ["Ctrl+6", "Ctrl+Shift+F6", "Alt+F6"],
  "scriptFlashback": ["Ctrl+7", "Ctrl+Shift+F7", "Alt+F7"],
  "scriptFlashout": ["Ctrl+8", "Ctrl+Shift+F8", "Alt+F8"],
  "scriptPlain": ["Ctrl+9", "Ctrl+Shift+F9", "Alt+F9"],
  "scriptNewScene": ["Ctrl+Enter", "Ctrl+Shift+Enter", "Alt+Enter"],
  "navigateBack": ["Ctrl+ArrowLeft", "Ctrl+Shift+ArrowLeft", "Alt+ArrowLeft", "Ctrl+Alt+ArrowLeft", "Ctrl+Alt+Shift+ArrowLeft"],
  "navigateForward": ["Ctrl+ArrowRight", "Ctrl+Shift+ArrowRight", "Alt+ArrowRight", "Ctrl+Alt+ArrowRight", "Ctrl+Alt+Shift+ArrowRight"],
  "inspirationClipboard": ["Ctrl+Alt+C", "Ctrl+Alt+Shift+C"],
  "inspirationScreen": ["Ctrl+Alt+X", "Ctrl+Alt+Shift+X"],
  "inspirationNote": ["Ctrl+Alt+N", "Ctrl+Alt+Shift+N"],
  "tabNext": ["Ctrl+Tab", "Ctrl+PageDown"],
  "tabPrevious": ["Ctrl+Shift+Tab", "Ctrl+PageUp"],
  "tabClose": ["Ctrl+W", "Ctrl+Alt+W"],
  "tabReopen": ["Ctrl+Shift+T", "Ctrl+Alt+T"],
  "tabSelect1": ["Alt+1", "Ctrl+Alt+1"],
  "tabSelect2": ["Alt+2", "Ctrl+Alt+2"],
  "tabSelect3": ["Alt+3", "Ctrl+Alt+3"],
  "tabSelect4": ["Alt+4", "Ctrl+Alt+4"],
  "tabSelect5": ["Alt+5", "Ctrl+Alt+5"],
  "tabSelect6": ["Alt+6", "Ctrl+Alt+6"],
  "tabSelect7": ["Alt+7", "Ctrl+Alt+7"],
  "tabSelect8": ["Alt+8", "Ctrl+Alt+8"],
  "tabSelect9": ["Alt+9", "Ctrl+Alt+9"]
})";

// "Plus" and "Space" need names: "+" separates the pieces of an accelerator, and a blank lies
// below the "!" where is_key's single characters begin.
constexpr std::string_view kKeyNames[] = {
    "Space", "Plus",   "Enter",    "Tab",     "Backspace", "Delete",    "Insert",    "Home",
    "End",   "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"};
// accelerator_is_valid compares positions in this array, so reordering it changes which stored
// accelerators are valid.
constexpr std::string_view kModifiers[] = {"Ctrl", "Alt", "Shift", "Meta"};

// Accepts F1 to F24 in one spelling each: "F0" and "F01" fail on the first digit, "F25" on the
// final bound.
bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] < '1' || key[1] > '9')
    return false;
  if (key.size() == 2) return true;
  if (key[2] < '0' || key[2] > '9') return false;
  int n = (key[1] - '0') * 10 + (key[2] - '0');
  return n <= 24;
}

bool is_key(std::string_view key) {
  if (is_function_key(key)) return true;
  // Lower-case letters are refused, so "Ctrl+z" is no second spelling of "Ctrl+Z" that the plain
  // string comparisons for conflicts would miss.
  if (key.size() == 1) return key[0] >= '!' && key[0] <= '~' && !(key[0] >= 'a' && key[0] <= 'z');
  for (auto name : kKeyNames)
    if (key == name) return true;
  return false;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& builtin_shortcuts() {
  // A static local is initialised once; concurrent first callers wait for it.
  static const auto table = [] {
    std::map<std::string, std::vector<std::string>> t;
    const auto doc = nlohmann::json::parse(kBuiltinTable);
    for (auto it = doc.begin(); it != doc.end(); ++it)
      t.emplace(it.key(), it->get<std::vector<std::string>>());
    return t;
  }();
  return table;
}

Bindings resolve_shortcuts(const Overrides& overrides) {
  const auto& table = builtin_shortcuts();
  Bindings bound;
  std::set<std::string> used;
  // Overrides claim their accelerators before any default is chosen. Walking the table rather than
  // the overrides drops ids it does not know, and an empty override counts as none.
  for (const auto& [id, defaults] : table) {
    auto it = overrides.find(id);
    if (it != overrides.end() && !it->second.empty()) {
      bound[id] = it->second;
      used.insert(it->second);
    }
  }
  // With "undo" overridden to "Ctrl+Y", "redo" finds its first default used and gets
  // "Ctrl+Shift+Z".
  for (const auto& [id, defaults] : table) {
    if (bound.contains(id)) continue;
    // Stays the first default when every one is taken, so the result can hold a duplicate;
    // apply_shortcut_patch tests for that.
    std::string chosen = defaults.front();
    for (const auto& key : defaults) {
      if (!used.contains(key)) {
        chosen = key;
        break;
      }
    }
    used.insert(chosen);
    bound[id] = std::move(chosen);
  }
  return bound;
}

bool accelerator_is_valid(std::string_view action, std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    pieces.push_back(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // A trailing "+" leaves an empty last piece, which is_key refuses; the loop pushes at least one
  // piece, so back() is valid even for empty text.
  std::string_view key = pieces.back();
  pieces.pop_back();
  if (!is_key(key)) return false;
  std::size_t next = 0;  // modifiers must come in table order, none twice
  bool other_than_shift = false;
  for (auto piece : pieces) {
    std::size_t found = std::size(kModifiers);
    for (std::size_t m = 0; m < std::size(kModifiers); ++m)
      if (piece == kModifiers[m]) found = m;
    // In "Shift+Ctrl+A", Shift sets next to 3 and Ctrl at 0 falls below it; in "Ctrl+Ctrl+A" the
    // second 0 falls below 1.
    if (found == std::size(kModifiers) || found < next) return false;
    next = found + 1;
    other_than_shift = other_than_shift || piece != "Shift";
  }
  if (is_function_key(key) || other_than_shift) return true;
  // Plain keys are only for actions whose pages give them that meaning.
  if ((action == "worldPreviousEra" || action == "worldNextEra") &&
      (text == "ArrowLeft" || text == "ArrowRight"))
    return true;
  return (action == "editPlanDirection" && text == "Enter") ||
         (action == "deleteStorySegment" && text == "Delete") ||
         (action == "toggleStorySelection" && text == "Shift+Space");
}

std::expected<Overrides, AppError> apply_shortcut_patch(const Overrides& stored,
                                                        const ShortcutPatch& patch) {
  const auto& table = builtin_shortcuts();
  const Bindings current = resolve_shortcuts(stored);
  bool touches_table = false;
  for (const auto& [id, text] : patch) {
    // An id outside the table skips the checks but is still stored or erased below.
    if (!table.contains(id)) continue;
    touches_table = true;
    if (!text) continue;
    if (!accelerator_is_valid(id, *text)) return std::unexpected(AppError::invalid_shortcut());
    // Compares with the bindings in force, defaults included: moving "undo" alone to "Ctrl+Y" is
    // refused while "redo" holds it, although resolving could move "redo" on. Actions in the patch
    // are exempt, so two can swap accelerators in one patch.
    for (const auto& [other, bound] : current)
      if (other != id && bound == *text && !patch.contains(other))
        return std::unexpected(AppError::shortcut_conflict());
  }
  Overrides next = stored;
  for (const auto& [id, text] : patch) {
    if (text)
      next[id] = *text;
    else
      next.erase(id);
  }
  if (touches_table) {
    // Catches what the exemption above lets through, such as two patched actions given the same
    // accelerator, and a removal that sends an action back to defaults which are all taken.
    std::set<std::string> seen;
    for (const auto& [id, bound] : resolve_shortcuts(next))
      if (!seen.insert(bound).second) return std::unexpected(AppError::shortcut_conflict());
  }
  return next;
}

}  // namespace quillstead::prefs
