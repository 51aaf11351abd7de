// A call that carries bytes in place of an argument object (a file sent as
// it is, with its request headers). The shell hands the bytes to the
// command inside its argument object as a binary value of a subtype of its
// own, which no JSON text a page sends can hold, so a command tells a raw
// call from any other by that value alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace quillstead::platform {

// Header names in lower case, values as they came.
using RawHeaders = std::vector<std::pair<std::string, std::string>>;

json::Json raw_call_args(std::string_view bytes, const RawHeaders& headers);

struct RawBody {
  std::string_view bytes;
  const json::Json* headers = nullptr;  // an object: name → value
  // The header of that (lower-case) name, or none.
  const std::string* header(std::string_view name) const;
};

// None for a call whose arguments came as JSON.
std::optional<RawBody> raw_body_of(const json::Json& args);

// Bytes that came as text, one character a byte as the "x-user-defined"
// decoding gives them (0x00-0x7F as themselves, 0x80-0xFF as U+F780-U+F7FF),
// written in UTF-8. None when the text holds any other character.
std::optional<std::string> bytes_from_byte_text(std::string_view utf8);

}  // namespace quillstead::platform
