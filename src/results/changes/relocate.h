// Carrying an observation's position and quote from the text a chapter was
// analysed on to its current text, through the line delta of the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/text_delta.h"

namespace quillstead::ai::results {

struct Relocated {
  std::uint64_t start = 0;  // byte offset into the current text
  std::string quote;
};

// None when the observation's line cannot be found or carried with
// confidence. An untouched line keeps the quote; an edited one gets a new
// excerpt around the carried position.
std::optional<Relocated> relocate_observation(std::string_view baseline, std::string_view current,
                                              const text::TextDelta& delta,
                                              std::optional<std::uint64_t> start,
                                              std::string_view quote);

}  // namespace quillstead::ai::results
