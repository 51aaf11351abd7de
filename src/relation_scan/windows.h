// Cutting a stretch of chapter text into the windows one model request
// reads: long stretches break at a line end where one is near, and a short
// tail rides along with the window before it rather than going alone.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillstead::ai::relations {

struct TextWindow {
  std::size_t start = 0;  // byte offset in the whole text
  std::string_view text;  // a view into the whole text
};

// Cuts bytes [from, to) of `text` into windows of about `limit` characters
// (Unicode scalar values). Windows of white space alone are dropped. Both
// ends must lie on character boundaries.
std::vector<TextWindow> split_into_windows(std::string_view text, std::size_t from, std::size_t to,
                                           std::size_t limit);

}  // namespace quillstead::ai::relations
