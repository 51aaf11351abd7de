// The meme wiki's time stamps: RFC 3339 date-times with a zone.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillstead::memes {

// Microseconds since 1970-01-01T00:00:00Z; 0 for any text that is not such a
// time stamp (so that instant itself counts as invalid too).
std::int64_t parse_wiki_time(std::string_view text);

}  // namespace quillstead::memes
