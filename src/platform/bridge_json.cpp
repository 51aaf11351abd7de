#include "platform/bridge_json.h"

#include "json/args.h"
#include "json/parse.h"

namespace quillstead::platform {

namespace {

std::string too_deep_text() {
  return "invalid value: nested deeper than " + std::to_string(kMaxBridgeDepth) +
         " levels, expected at most " + std::to_string(kMaxBridgeDepth);
}

// Why the parser cut this value; none when it did not.
std::optional<std::string> cut_problem(const Json& v) {
  if (v.is_discarded()) return too_deep_text();
  return json::refused_problem(v);
}

}  // namespace

std::string answer_envelope(bool ok, OrderedJson value) {
  return bridge_json(ok ? OrderedJson{{"ok", true}, {"value", std::move(value)}}
                        : OrderedJson{{"ok", false}, {"error", std::move(value)}});
}

std::string answer_envelope(json::JsonText value) {
  const std::size_t head = value.head();
  if (head != kAnswerHead.size()) {
    std::string out;
    out.reserve(kAnswerHead.size() + value.text().size() + 1);
    out.append(kAnswerHead).append(value.text()).push_back('}');
    return out;
  }
  std::string out = std::move(value).release();
  kAnswerHead.copy(out.data(), head);
  out.push_back('}');
  return out;
}

Json parse_bridge_json(std::string_view text) { return json::parse_message(text, kMaxBridgeDepth); }

std::optional<std::string> cut_args_refusal(std::string_view command, const Json& args,
                                            const OwnReaderArgs& own) {
  if (auto problem = cut_problem(args)) return json::invalid_args_text(command, "args", *problem);
  if (!args.is_object()) return std::nullopt;
  for (auto it = args.begin(); it != args.end(); ++it) {
    auto problem = cut_problem(*it);
    if (!problem) continue;
    // Too deep is the shell's refusal whoever reads the argument.
    if (!it->is_discarded() && own && own(command, it.key())) continue;
    return json::invalid_args_text(command, it.key(), *problem);
  }
  return std::nullopt;
}

}  // namespace quillstead::platform
