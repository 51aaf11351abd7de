// Finding a byte string in a long text. Chinese names begin with the same few
// lead bytes as most of the text around them, so the search first tests two
// inner bytes of the name (continuation bytes, spread over 64 values) across
// 16 places at once and compares the whole name only where both agree.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace quillstead::text {

// The first position at or after `from` where `needle` stands in `haystack`,
// or npos. An empty needle is found at `from` (when it lies inside the text).
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// A fixed list of words, looked for as a find or a starts_with of each word
// in turn answers, in one pass: only where three bytes open one of the words
// is a word compared.
class AnyWord {
 public:
  explicit AnyWord(std::span<const std::string_view> words);
  // Several lists (at most 32) looked for together.
  explicit AnyWord(std::initializer_list<std::span<const std::string_view>> lists);
  // Whether the text holds one of the words.
  bool in(std::string_view text) const;
  // Bit i set when the text holds a word of list i.
  std::uint32_t lists_in(std::string_view text) const;
  // The first word of the list that the text begins with, or npos.
  std::size_t opening(std::string_view text) const;

 private:
  struct Word {
    std::uint16_t opening;  // its first two bytes; a shorter word has none
    std::string_view text;
    std::uint32_t list = 1;  // the bit of its list
  };
  void add(std::string_view word, std::uint32_t list);
  std::vector<Word> words_;  // in the list's order
  bool short_words_ = false;
  std::uint32_t lists_ = 0;  // the bits of every list
  // The first bytes of the words of three bytes or more: most bytes of a
  // text open none, and are passed over with one look.
  std::array<bool, 256> firsts_{};
  std::bitset<65536> openings_;
};

}  // namespace quillstead::text
