// One JSON value with only white space around it, refusing an object that
// names a key twice (nlohmann's own parser silently keeps the last one).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillstead::text {

std::expected<nlohmann::json, std::string> parse_json_no_duplicates(std::string_view text);

}  // namespace quillstead::text
