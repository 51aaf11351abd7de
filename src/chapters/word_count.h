// The word count of a chapter: its characters that are not white space.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillstead::chapters {

std::int64_t count_visible_chars(std::string_view text);

}  // namespace quillstead::chapters
