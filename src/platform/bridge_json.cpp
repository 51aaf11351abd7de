#include "platform/bridge_json.h"

#include "json/args.h"
#include "json/parse.h"

namespace quillstead::platform {

namespace {

std::string too_deep_text() {
  return "invalid value: nested deeper than " + std::to_string(kMaxBridgeDepth) +
         " levels, expected at most " + std::to_string(kMaxBridgeDepth);
}

}  // namespace

Json parse_bridge_json(std::string_view text) { return json::parse_message(text, kMaxBridgeDepth); }

std::optional<std::string> too_deep_refusal(std::string_view command, const Json& args) {
  if (args.is_discarded()) return json::invalid_args_text(command, "args", too_deep_text());
  if (!args.is_object()) return std::nullopt;
  for (auto it = args.begin(); it != args.end(); ++it)
    if (it->is_discarded()) return json::invalid_args_text(command, it.key(), too_deep_text());
  return std::nullopt;
}

}  // namespace quillstead::platform
