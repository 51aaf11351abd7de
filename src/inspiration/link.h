// The URL parser behind the link test, apart from the rest of the library.
#pragma once

#include <string_view>

namespace quillstead::inspiration {

// An absolute http or https address with a host. White space is the
// caller's to refuse: the parser would drop some of it silently.
bool parses_as_web_address(std::string_view trimmed);

}  // namespace quillstead::inspiration
