// Cutting a text that is too long for one model request in two at a line
// break near its middle, so that no paragraph is cut apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillstead::convert {

// The halves before and after the cut (the line feed there belongs to
// neither; nothing is trimmed); none when the text has no usable line feed
// or a half would be blank.
std::optional<std::pair<std::string, std::string>> split_text_in_half(std::string_view text);

}  // namespace quillstead::convert
