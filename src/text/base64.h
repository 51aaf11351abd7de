// Base64 with the standard alphabet and padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillstead::text {

// Padded to a multiple of four, no white space.
std::string encode_base64(std::string_view bytes);
// Standard alphabet, padded to a multiple of four, no white space, the
// unused bits of the last group zero; none for anything else.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace quillstead::text
