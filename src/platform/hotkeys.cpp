#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/resident.h"

namespace quillstead::platform {

namespace {

constexpr std::string_view kNamedKeys[] = {
    "Space", "Plus",   "Enter",    "Tab",     "Backspace", "Delete",    "Insert",     "Home",
    "End",   "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Escape"};

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::uint8_t> modifier(std::string_view piece) {
  if (same_letters(piece, "Ctrl") || same_letters(piece, "Control")) return HotKey::Ctrl;
  if (same_letters(piece, "Alt")) return HotKey::Alt;
  if (same_letters(piece, "Shift")) return HotKey::Shift;
  if (same_letters(piece, "Meta") || same_letters(piece, "Super")) return HotKey::Meta;
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  if (piece.size() == 1) {
    unsigned char c = static_cast<unsigned char>(piece[0]);
    if (c < '!' || c > '~') return std::nullopt;
    return std::string(1, static_cast<char>(std::toupper(c)));
  }
  if (piece.size() <= 3 && (piece[0] == 'F' || piece[0] == 'f')) {
    int n = 0;
    for (char c : piece.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 24 || piece[1] == '0') return std::nullopt;
    char name[4];
    std::snprintf(name, sizeof name, "F%d", n);
    return std::string(name);
  }
  for (auto name : kNamedKeys)
    if (same_letters(piece, name)) return std::string(name);
  return std::nullopt;
}

}  // namespace

std::uint32_t HotKey::id() const {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  return (h & 0x0FFFFFFFu) | (std::uint32_t(modifiers) << 28);
}

std::optional<HotKey> parse_hotkey(std::string_view text) {
  HotKey key;
  std::size_t start = 0;
  for (;;) {
    auto plus = text.find('+', start);
    // A '+' right at the end is the key itself ("Ctrl++").
    if (plus != std::string_view::npos && plus + 1 == text.size() && plus == start) {
      plus = std::string_view::npos;
    }
    std::string_view piece =
        text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    if (plus == std::string_view::npos) {
      auto name = key_name(piece);
      if (!name) return std::nullopt;
      key.key = *name;
      return key;
    }
    auto m = modifier(piece);
    if (!m || (key.modifiers & *m)) return std::nullopt;
    key.modifiers |= *m;
    start = plus + 1;
  }
}

}  // namespace quillstead::platform
