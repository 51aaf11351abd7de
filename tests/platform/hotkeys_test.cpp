// Shortcut texts as the global hot keys read them.
#include <gtest/gtest.h>

#include "platform/resident.h"

namespace quillstead::platform {
namespace {

using M = HotKey::Modifier;

TEST(ParseHotKey, ReadsTheTextsTheSettingsWrite) {
  struct Case {
    const char* text;
    // Empty where the text must be refused as a whole.
    std::optional<HotKey> want;
  };
  // A plus can be separator or key: "Ctrl++" names the plus key, while "Ctrl+" ends without a key
  // and is refused. The key comes last, so "Ctrl+C+Alt" fails, and F0 and F25 are outside the
  // function keys accepted.
  const Case cases[] = {
      {"Ctrl+Alt+C", HotKey{M::Ctrl | M::Alt, "C"}},
      {"Ctrl+Alt+Shift+X", HotKey{M::Ctrl | M::Alt | M::Shift, "X"}},
      {"alt+ctrl+n", HotKey{M::Ctrl | M::Alt, "N"}},  // any order and case
      {"Meta+F12", HotKey{M::Meta, "F12"}},
      {"Ctrl+ArrowLeft", HotKey{M::Ctrl, "ArrowLeft"}},
      {"Ctrl++", HotKey{M::Ctrl, "+"}},
      {"F5", HotKey{0, "F5"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl+Ctrl+C", std::nullopt},
      {"Ctrl+Alt+Foo", std::nullopt},
      {"Hyper+C", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Ctrl+C+Alt", std::nullopt},
      {"Ctrl+中", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hotkey(c.text), c.want) << c.text;
}

// The second pair differs just in Shift and the third just in the key, so both have to enter the
// id. These texts must parse, as -> on an empty optional is undefined.
TEST(ParseHotKey, EqualCombinationsShareTheirIdAndOthersDoNot) {
  EXPECT_EQ(parse_hotkey("Ctrl+Alt+C")->id(), parse_hotkey("Alt+Ctrl+c")->id());
  EXPECT_NE(parse_hotkey("Ctrl+Alt+C")->id(), parse_hotkey("Ctrl+Alt+Shift+C")->id());
  EXPECT_NE(parse_hotkey("Ctrl+Alt+C")->id(), parse_hotkey("Ctrl+Alt+X")->id());
}

}  // namespace
}  // namespace quillstead::platform
