// JSON as the command bridge carries it, in and out. Both shells read a
// page's message with parse_bridge_json, so a hostile page cannot make the
// process build (and later copy or print, recursively) a value nested
// without bound.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::platform {

using Json = nlohmann::json;

// Far more than any real command's arguments need, and shallow enough for
// every recursive walk over them.
inline constexpr std::size_t kMaxBridgeDepth = 256;

// JSON text as the bridge sends it; invalid UTF-8 is replaced, never thrown.
std::string bridge_json(const Json& value);

// Parses one message; a discarded value when the text is not JSON. Nesting is
// counted while parsing and nothing deeper than kMaxBridgeDepth is ever
// built: the member of the top-level object that holds such a value (for
// "args", the member of "args") is left as a discarded value, which no JSON
// text can spell, and the rest of the message stays readable. A message
// that is not an object and nests too deep is discarded whole.
Json parse_bridge_json(std::string_view text);

// The shell's invalid-argument refusal for arguments that parse_bridge_json
// cut for their depth; none for any other arguments.
std::optional<std::string> too_deep_refusal(std::string_view command, const Json& args);

}  // namespace quillstead::platform
