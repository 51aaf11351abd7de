// Reading and writing the story weave document as JSON text. Reading is
// strict: every record is an object (the array form is refused), a key the
// record lacks or a key given twice fails, integers are exact and in range,
// and nothing but white space may follow the document. Writing is compact,
// keys in declared order, minimal escaping, non-ASCII raw.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "weave/document.h"

namespace quillstead::weave {

// The first problem met, with where: the path of keys and indices, and the
// line and column where the parser met that member's key (or the value, for
// a list element or the whole document).
std::expected<Document, std::string> parse_weave_document(std::string_view text);

// The same records read from a value already parsed (a command's `document`
// argument); repeated keys were refused by whoever parsed it.
std::expected<Document, std::string> read_weave_document(const json::Json& value);

// What one document sent to be saved may hold; past them it is refused
// before it is read. Bytes count its texts and keys, about its compact text.
inline constexpr std::size_t kMaxWeaveBytes = 16'000'000;
inline constexpr std::size_t kMaxWeaveTextBytes = 100'000;  // one text or key
inline constexpr std::size_t kMaxWeaveTracks = 1'000;
inline constexpr std::size_t kMaxWeaveItems = 200'000;  // entries of all its lists together
// False as soon as the value passes one of the bounds; one walk over it.
bool weave_value_within_bounds(const json::Json& value);

// Appends the document's text to `out`; no failure.
void write_weave_document(const Document& doc, std::string& out);
std::string weave_document_text(const Document& doc);
// As the value of a member whose key was just written.
void write_weave_document(const Document& doc, json::TextWriter& out);

}  // namespace quillstead::weave
