/*
 * Covers the three stages a key binding goes through: the grammar of one accelerator, a patch
 * against the stored overrides, and the resolution of overrides and default lists into one key per
 * action. The stages treat a clash differently. A patch that claims a key in use is refused, while
 * resolving lets the override have it and moves the other action to its next default.
 */
#include "prefs/shortcuts.h"

#include <gtest/gtest.h>

#include <set>

namespace quillstead::prefs {
namespace {

TEST(Shortcuts, EveryActionStartsOnItsFirstDefault) {
  const std::map<std::string, std::string> expected = {
      {"worldPreviousEra", "ArrowLeft"},
      {"worldNextEra", "ArrowRight"},
      {"undo", "Ctrl+Z"},
      {"redo", "Ctrl+Y"},
      {"deleteStorySegment", "Delete"},
      {"editPlanDirection", "Enter"},
      {"toggleStorySelection", "Shift+Space"},
      {"registerForeshadow", "Ctrl+Shift+F"},
      {"lookupMeme", "Ctrl+Alt+M"},
      {"toggleVidozod", "Ctrl+J"},
      {"scriptHeading", "Ctrl+1"},
      {"scriptAction", "Ctrl+2"},
      {"scriptDialogue", "Ctrl+3"},
      {"scriptOs", "Ctrl+4"},
      {"scriptOv", "Ctrl+5"},
      {"scriptTransition", "Ctrl+6"},
      {"scriptFlashback", "Ctrl+7"},
      {"scriptFlashout", "Ctrl+8"},
      {"scriptPlain", "Ctrl+9"},
      {"scriptNewScene", "Ctrl+Enter"},
      {"navigateBack", "Ctrl+ArrowLeft"},
      {"navigateForward", "Ctrl+ArrowRight"},
      {"inspirationClipboard", "Ctrl+Alt+C"},
      {"inspirationScreen", "Ctrl+Alt+X"},
      {"inspirationNote", "Ctrl+Alt+N"},
      {"tabNext", "Ctrl+Tab"},
      {"tabPrevious", "Ctrl+Shift+Tab"},
      {"tabClose", "Ctrl+W"},
      {"tabReopen", "Ctrl+Shift+T"},
      {"tabSelect1", "Alt+1"},
      {"tabSelect2", "Alt+2"},
      {"tabSelect3", "Alt+3"},
      {"tabSelect4", "Alt+4"},
      {"tabSelect5", "Alt+5"},
      {"tabSelect6", "Alt+6"},
      {"tabSelect7", "Alt+7"},
      {"tabSelect8", "Alt+8"},
      {"tabSelect9", "Alt+9"},
  };
  EXPECT_EQ(resolve_shortcuts({}), expected);
  EXPECT_EQ(resolve_shortcuts({{"undo", ""}}), expected);  // an empty override is none
  // No accelerator stands in two default lists, and every default is usable.
  std::set<std::string> seen;
  for (const auto& [id, keys] : builtin_shortcuts())
    for (const auto& k : keys) {
      // insert() reports false for a key already seen, so one set across the actions finds a
      // default shared by two of them.
      EXPECT_TRUE(seen.insert(k).second) << k;
      EXPECT_TRUE(accelerator_is_valid(id, k)) << id << " " << k;
    }
  EXPECT_EQ(builtin_shortcuts().at("scriptOs").back(), "Alt+Shift+F4");
}

TEST(Shortcuts, AnOverrideTakesAnotherActionsDefaultAndThatActionMovesOn) {
  // Ctrl+J is the first default of toggleVidozod. With it taken, that action falls through to the
  // next in its list, Ctrl+Shift+J.
  auto b = resolve_shortcuts({{"undo", "Ctrl+J"}});
  EXPECT_EQ(b.at("undo"), "Ctrl+J");
  EXPECT_EQ(b.at("toggleVidozod"), "Ctrl+Shift+J");
  // All defaults taken: the first one anyway.
  auto all =
      resolve_shortcuts({{"undo", "Ctrl+Z"}, {"tabClose", "Ctrl+W"}, {"tabReopen", "Ctrl+Alt+W"}});
  EXPECT_EQ(all.at("tabReopen"), "Ctrl+Alt+W");
}

TEST(Shortcuts, AcceleratorGrammar) {
  // Modifiers come in the order Ctrl, Alt, Shift, Meta, each at most once, and the key is last.
  // Letters are capitals, function keys run from F1 to F24 without a leading zero, and the plus
  // key is spelled Plus because "+" separates the parts.
  struct Case {
    // Matters for keys without Ctrl or Alt: undo may not take ArrowLeft or Enter, but either era
    // action may take either arrow. Function keys need no such exception.
    const char* action;
    const char* text;
    bool valid;
  } cases[] = {
      {"undo", "Ctrl+Shift+F", true},
      {"undo", "Ctrl+Plus", true},
      {"undo", "Shift+F5", true},
      {"undo", "F24", true},
      {"undo", "Alt+/", true},
      {"undo", "Ctrl+Alt+Shift+Meta+K", true},
      {"undo", "Ctrl+a", false},
      {"undo", "Shift+Ctrl+Q", false},
      {"undo", "Ctrl+", false},
      {"undo", "Ctrl+F0", false},
      {"undo", "F25", false},
      {"undo", "Ctrl+F01", false},
      {"undo", "Ctrl+é", false},
      {"undo", "Ctrl+Ctrl+A", false},
      {"undo", "Control+A", false},
      {"undo", "+A", false},
      {"undo", "", false},
      {"undo", "A", false},
      {"undo", "Shift+A", false},
      {"undo", "Enter", false},
      {"undo", "ArrowLeft", false},
      {"worldNextEra", "ArrowLeft", true},
      {"worldPreviousEra", "ArrowRight", true},
      {"worldNextEra", "Shift+ArrowLeft", false},
      {"editPlanDirection", "Enter", true},
      {"deleteStorySegment", "Delete", true},
      {"toggleStorySelection", "Shift+Space", true},
      {"toggleStorySelection", "Space", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accelerator_is_valid(c.action, c.text), c.valid) << c.action << " " << c.text;
}

TEST(Shortcuts, PatchChecks) {
  using K = AppError::Kind;
  struct Case {
    const char* name;
    Overrides stored;
    // An empty optional in a patch removes the override; where none is stored it changes nothing.
    ShortcutPatch patch;
    // Empty when the patch must succeed; the result is compared only then.
    std::optional<K> error;
    Overrides result;
  } cases[] = {
      {"rebinding", {}, {{"undo", "Ctrl+U"}}, {}, {{"undo", "Ctrl+U"}}},
      {"taken by a bound action", {}, {{"undo", "Ctrl+J"}}, K::ShortcutConflict, {}},
      {"freed in the same patch",
       {},
       {{"undo", "Ctrl+J"}, {"toggleVidozod", std::nullopt}},
       {},
       {{"undo", "Ctrl+J"}}},
      {"two entries, one key",
       {},
       {{"undo", "Ctrl+K"}, {"redo", "Ctrl+K"}},
       K::ShortcutConflict,
       {}},
      {"malformed", {}, {{"undo", "Ctrl+k"}}, K::InvalidShortcut, {}},
      {"empty text", {}, {{"undo", ""}}, K::InvalidShortcut, {}},
      {"null without override", {}, {{"undo", std::nullopt}}, {}, {}},
      {"null removes", {{"undo", "Ctrl+U"}}, {{"undo", std::nullopt}}, {}, {}},
      {"unknown id kept", {}, {{"noSuchAction", "x"}}, {}, {{"noSuchAction", "x"}}},
      {"taken by an override", {{"redo", "Ctrl+U"}}, {{"undo", "Ctrl+U"}}, K::ShortcutConflict, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clashes are judged on the state after the whole patch: undo may take Ctrl+J if the same
    // patch frees it. An unknown id is kept unchecked, even with "x", which is no valid
    // accelerator for a known action.
    auto r = apply_shortcut_patch(c.stored, c.patch);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(*r, c.result);
    }
  }
  // The stored result holds undo alone. toggleVidozod has no override and finds its new key only
  // when the bindings are resolved.
  auto moved = apply_shortcut_patch({}, {{"undo", "Ctrl+J"}, {"toggleVidozod", std::nullopt}});
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(resolve_shortcuts(*moved).at("toggleVidozod"), "Ctrl+Shift+J");
}

}  // namespace
}  // namespace quillstead::prefs
