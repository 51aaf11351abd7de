// Reads the model's extraction reply into proposed settings. Lenient per
// item: an item that does not fit is skipped, and only what the request text
// supports is kept. Pure.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "lore/candidates.h"
#include "lore/custom_types.h"
#include "results/extract_piece.h"

namespace quillstead::ai::results {

inline constexpr std::string_view kChapterHeader = "### 章节：";

// The text without its chapter header lines.
std::string strip_chapter_headers(std::string_view text);

// A string trimmed; a number in decimal; an array's non-empty texts joined
// with "、"; anything else empty.
std::string value_text(const json::Json& value);

// (target name, label) pairs of a link value.
std::vector<std::pair<std::string, std::string>> link_targets(const json::Json& value);

// The items in reply order, or the refusal: "回答是空的", or
// "回答不是要的 JSON：" followed by the reader's description.
std::expected<std::vector<lore::Found>, std::string> parse_extract_reply(
    std::string_view reply, std::string_view request_text, const BatchContext& context,
    std::span<const lore::CustomEntityType> categories);

}  // namespace quillstead::ai::results
