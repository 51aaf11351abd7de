// The JSON form of a guard, as answers carry it and the recovery store keeps
// it: keys always in the same order, absent values as null.
#pragma once

#include <expected>
#include <string>

#include "guard/text_checks.h"
#include "json/value.h"

namespace quillstead::guard {

json::OrderedJson replay_json(const Replay& replay);
json::OrderedJson length_json(const LengthCheck& length);
json::OrderedJson guard_json(const Guard& guard);

// A stored or sent guard: object or array form, unknown keys ignored,
// `replay` and `cutAt` may be missing or null, `ranges` may be missing.
std::expected<Guard, std::string> read_guard(const json::Json& value);

}  // namespace quillstead::guard
