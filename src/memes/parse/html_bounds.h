// Keeps a detail page within what gumbo's tree builder handles in time
// linear in its size. Its cost per token grows with the elements left open
// (scope checks walk the stack of open elements, the active formatting list
// is searched) and with the attributes of one tag (each is checked against
// the ones before it), so 400 KB of unclosed "<ul><li>" took seconds.
//
// A light tokenizer pass runs first, in one pass over the bytes:
// - svg and math tags are left out, so the tree builder stays in HTML
//   content, where this pass can follow it; their text stays;
// - a tag with more than `kMaxTagAttributes` attributes keeps the first ones
//   (attributes never reach the text);
// - it follows the elements the page leaves open, with the closing rules of
//   the HTML tree builder that can be followed without building the tree,
//   and it counts the start tags not yet matched by an end tag;
// - it follows the formatting elements (b, i, a, font…) that end tags of
//   other elements closed: the tree builder opens copies of them again before
//   the next text, so a page closing the same 200 "<b>" tags over and over
//   would have it copy them each time. The bytes of the tags copied are held
//   to the size of the page and 64 KiB more.
//   When a start tag or a text would leave more than `kMaxDetailNesting`
//   elements open, more than `kMaxUnclosedTags` unmatched, or pass that copy
//   bound, end tags of the formatting elements still listed come first, so
//   nothing is copied again, and the rest of the page is handed on as a flat
//   stream: breaking tags (p, div, br, li, hr, blockquote, start or end)
//   become "<br>", h2 tags stay, script and style elements are dropped with
//   their content, the end tags of raw-text elements stay, and every other
//   tag is left out. The text then reads exactly as the tokens say, with no
//   further nesting.
// Only script and style count as raw text here: the other raw-text elements depend on where the
// tree builder stands, and reading their content as tags can only count more.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillstead::memes {

inline constexpr std::size_t kMaxDetailNesting = 256;
inline constexpr std::size_t kMaxUnclosedTags = 512;
inline constexpr std::size_t kMaxTagAttributes = 32;

// The page rewritten within the bounds, or nullopt when it is within them as
// it is.
std::optional<std::string> bound_detail_html(std::string_view html);

}  // namespace quillstead::memes
