// Where the meme wiki lives, for the catalogue sync and for the pages the
// author opens in a browser.
#pragma once

#include <string>
#include <string_view>

namespace quillstead::memes {

// Absolute https address whose path is "/".
inline constexpr std::string_view kMemeWikiBase = "https://meme.quillstead.cn/";

// `text` as one path segment: UTF-8 bytes of the path percent-encode set, and
// "%", "/" and "\", written as %XX, so it never starts another segment.
std::string percent_encode_segment(std::string_view text);
// application/x-www-form-urlencoded: space as "+", every byte other than
// ASCII letters, digits and "*-._" as %XX.
std::string form_encode(std::string_view text);

// base + "entry/" + the slug as one segment.
std::string meme_wiki_entry_address(std::string_view slug);
// base + "search?q=" + the form-encoded text.
std::string meme_wiki_search_address(std::string_view text);

}  // namespace quillstead::memes
