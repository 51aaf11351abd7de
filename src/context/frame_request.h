// Reading the continuation request that the write page sends: by key from an
// object, or by position from an array in the record's declared order.
#pragma once

#include <expected>
#include <string>

#include "context/continue_request.h"
#include "json/value.h"

namespace quillstead::context {

// Unknown keys are ignored; a missing required key is named (the first in
// declared order); null stands for a missing optional value but is refused
// for the required keys, the defaulted flags and `completed`. An array needs
// 16 to 19 elements; the missing last ones take their defaults.
std::expected<FrameRequest, std::string> read_frame_request(const json::Json& value);

// "full" or "partial", also as an object of that one key with a null value.
std::expected<FrameScope, std::string> read_frame_scope(const json::Json& value);

}  // namespace quillstead::context
