// An entry's detail HTML made into four plain-text sections. Paragraphs are
// gathered between block tags and assigned to a section by the nearest
// second-level heading before them.
//
// The HTML parser available (gumbo) only builds a tree, so the tree is
// walked in document order and each node handed to the sink as the tokens it
// came from: an element's start tag when the source had one, its end tag
// only when the source had one (named as written there), its text. Where
// tree building moved or reread text, the result differs from a plain token
// stream:
// - text and tags inside a table but outside its cells move before the table;
// - the content of textarea, title, xmp, iframe, noembed, noframes and
//   plaintext is read as text, so tags inside it do not break paragraphs;
// - end tags the tree builder ignores (a stray </div>, </li> or
//   </blockquote> with no such element open) do not break a paragraph;
// - tags inside select are dropped, their text kept;
// - misnested inline elements are cloned, their text stays in order.
// svg and math tags are left out before, so foreign content never starts.
// Past the nesting bounds of html_bounds.h the rest of the page reads as a
// plain token stream, so the tree builder's time stays linear.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "memes/db/records.h"

namespace quillstead::memes {

// Never fails; malformed HTML is read as far as the parser recovers it.
CachedDetail parse_detail_html(std::string_view html, std::string revision,
                               std::optional<std::string> etag);

}  // namespace quillstead::memes
