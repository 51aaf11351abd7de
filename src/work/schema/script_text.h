// Script texts put together at compile time, so that a statement or a
// column list several scripts share is written once while each script stays
// one string, byte for byte the text it always was. Texts are char arrays
// ending in a NUL: string literals, or what join and fill give.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillstead::work::schema {

template <class T>
struct text_size;
template <std::size_t N>
struct text_size<char[N]> {
  static constexpr std::size_t value = N - 1;
};
template <std::size_t N>
struct text_size<std::array<char, N>> {
  static constexpr std::size_t value = N - 1;
};

// The parts one after the other.
template <class... Parts>
constexpr auto join(const Parts&... parts) {
  std::array<char, (text_size<Parts>::value + ... + 1)> out{};
  std::size_t at = 0;
  for (const std::string_view part :
       {std::string_view(std::data(parts), text_size<Parts>::value)...})
    for (const char c : part) out[at++] = c;
  return out;
}

constexpr std::size_t count_holes(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '@';
  return n;
}

// `Template` with `Word` wherever it has an '@' (a byte no script uses).
template <const auto& Template, const auto& Word>
constexpr auto fill() {
  constexpr std::string_view text(Template, sizeof Template - 1);
  constexpr std::string_view word(Word, sizeof Word - 1);
  constexpr std::size_t holes = count_holes(text);
  std::array<char, text.size() - holes + holes * word.size() + 1> out{};
  std::size_t at = 0;
  for (const char c : text) {
    if (c != '@') {
      out[at++] = c;
      continue;
    }
    for (const char w : word) out[at++] = w;
  }
  return out;
}

template <std::size_t N>
constexpr std::string_view text_view(const std::array<char, N>& text) {
  return {text.data(), N - 1};
}

}  // namespace quillstead::work::schema
