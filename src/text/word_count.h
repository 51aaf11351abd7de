// The word count (字数) of the whole system: the Unicode scalar values of a
// text that are not White_Space. Every ideograph, letter, digit, mark and
// emoji counts one; there is no word splitting. Runs on every save, so it is
// one pass without allocation.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillstead::text {

// Malformed bytes count as text::decode_utf8 reads them: one U+FFFD each.
std::int64_t count_visible_chars(std::string_view text);

}  // namespace quillstead::text
