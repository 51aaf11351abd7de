// Z85 (the ZeroMQ base-85 text form): four bytes become five characters,
// most significant digit first. Input length must be a multiple of four.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quillstead::text {

std::optional<std::string> z85_encode(std::span<const unsigned char> bytes);

}  // namespace quillstead::text
