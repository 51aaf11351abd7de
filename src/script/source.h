// Source ranges of screenplay lines (UTF-16 units of the novel chapter's
// text) carried from the text version they were taken from to the current
// one, and the JSON of an episode's source pieces.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/app_error.h"
#include "text/text_delta.h"

namespace quillstead::script {

// A delta with the two texts it was built from.
struct SourceEdit {
  std::string_view old_text;
  std::string_view new_text;
  const text::TextDelta& delta;
};

enum class Bias { Start, End };

// An old byte offset (on a character boundary) as a new one; never fails.
std::size_t map_source_offset(const SourceEdit& edit, std::size_t offset, Bias bias);

// None when the range does not fit the old text (reversed, too long, or
// splitting a surrogate pair); without an edit the range as it is.
std::optional<std::pair<std::uint64_t, std::uint64_t>> map_line_source(const SourceEdit* edit,
                                                                       std::uint64_t start,
                                                                       std::uint64_t end);

struct SourcePart {
  std::int64_t id = 0;
  std::string title;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string hash;
};

// [{"id":…,"title":…,"body":{"start":…,"end":…},"hash":…},…]
std::expected<std::string, AppError> source_parts_json(const std::vector<SourcePart>& parts);

}  // namespace quillstead::script
