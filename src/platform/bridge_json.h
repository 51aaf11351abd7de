// JSON as the command bridge carries it, in and out. Both shells read a
// page's message with parse_bridge_json, so a hostile page cannot make the
// process build (and later copy or print, recursively) a value nested
// without bound.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "platform/shell.h"

namespace quillstead::platform {

using Json = json::Json;
using OrderedJson = json::OrderedJson;

// Far more than any real command's arguments need, and shallow enough for
// every recursive walk over them.
inline constexpr std::size_t kMaxBridgeDepth = 256;

// JSON text as the bridge sends it, members in the order they were built;
// invalid UTF-8 is replaced, never thrown.
inline std::string bridge_json(const OrderedJson& value) { return json::compact_text(value); }

// The answer to a call as the page reads it: {"ok":true,"value":…} or
// {"ok":false,"error":…}.
std::string answer_envelope(bool ok, OrderedJson value);
// A success whose value is already text: written around it in the room the
// text keeps in front (kAnswerHead), so a large answer is not copied again.
inline constexpr std::string_view kAnswerHead = R"({"ok":true,"value":)";
std::string answer_envelope(json::JsonText value);

// Parses one message; a discarded value when the text is not JSON. Nesting
// deeper than kMaxBridgeDepth is cut from the top-level member that holds it
// (for "args", the member of "args"), and so is an argument that names a key
// twice anywhere inside it; the envelope keeps the last of a repeated key.
// See json::parse_message.
Json parse_bridge_json(std::string_view text);

// The refusal of a message that is not a JSON object: broken off, or holding
// what no JSON text carries (bytes that are not UTF-8, half of a surrogate
// pair that a page's string kept). Both shells answer it, and the page shows
// it as it shows a command's failure.
inline constexpr std::string_view kUnreadableMessage =
    "发送的内容无法读取：其中有残缺的字符，或内容不完整。这次操作没有执行";

// The shell's invalid-argument refusal for arguments that parse_bridge_json
// cut (too deep, or a key repeated); none for any other arguments, nor for
// one with a repeated key that `own` says its command reads itself.
std::optional<std::string> cut_args_refusal(std::string_view command, const Json& args,
                                            const OwnReaderArgs& own = {});

}  // namespace quillstead::platform
