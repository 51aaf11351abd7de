// Folding for comparison: two spellings of the same words fold to one text
// when they differ only in character width, ASCII case, punctuation, white
// space, or traditional against simplified forms. Used where typed names meet
// stored ones (reign names against the calendar, quotes against sources).
//
// map_text_chars(t) is always exactly the concatenation of fold_char over the
// characters of t, so a position found in a folded text can be mapped back by
// folding the original one character at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillstead::materials {

using VariantMap = std::unordered_map<char32_t, char32_t>;

// The embedded table: lines of one character, a tab and its candidates
// separated by spaces; generated at build time from Debian's OpenCC data.
std::string_view variant_table();

// Parses a table text: lines beginning with "#" and lines without a tab are
// skipped, as are lines whose key or first candidate is not one character;
// only the first candidate counts and a later line for a key wins.
VariantMap load_variant_table(std::string_view table);

// Width (full-width ASCII forms to ASCII), then a filter that keeps only
// alphanumeric characters, then one variant replacement, then ASCII lower
// case. None for punctuation, symbols, white space and control characters.
std::optional<char32_t> fold_char(char32_t c);

std::string map_text_chars(std::string_view text);

}  // namespace quillstead::materials
