// Finding a byte string in a long text. Chinese names begin with the same few
// lead bytes as most of the text around them, so the search first tests two
// inner bytes of the name (continuation bytes, spread over 64 values) across
// 16 places at once and compares the whole name only where both agree.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillstead::text {

// The first position at or after `from` where `needle` stands in `haystack`,
// or npos. An empty needle is found at `from` (when it lies inside the text).
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from = 0);

}  // namespace quillstead::text
