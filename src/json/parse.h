// The one JSON parser: nlohmann's SAX events built into a value, with the
// nesting capped while parsing, so no caller ever holds (and later copies or
// walks, recursively) a value nested without bound.
//
// Two readings share it: a stored record (parse_strict) must be one value
// with nothing around it but white space, names no key twice and fails whole
// when it nests too deep; a page's message (parse_message) keeps the last of
// a repeated key of its own like the DOM parser, and cuts only the member
// that nests too deep or (inside "args") repeats a key, so the rest of the
// message stays readable.
#pragma once

#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/value.h"

namespace quillstead::json {

// Far deeper than any record the program writes.
inline constexpr std::size_t kMaxRecordDepth = 512;

// A stored record: no byte-order mark, no repeated key, no trailing text and
// at most `max_depth` levels; the parser's own text otherwise ("duplicate
// field `a`", "nested deeper than 512 levels", …).
std::expected<Json, std::string> parse_strict(std::string_view text,
                                              std::size_t max_depth = kMaxRecordDepth);
// parse_strict, except that the map held by the root's member `member` (or,
// in a record's positional form, by the root array's first item) keeps the
// last value of a key it repeats.
std::expected<Json, std::string> parse_strict_last_wins_in(std::string_view text,
                                                           std::string_view member,
                                                           std::size_t max_depth = kMaxRecordDepth);

// A page's message; a discarded value when the text is not JSON. Nothing
// deeper than `max_depth` is built: the member of the top-level object that
// holds such a value (for "args", the member of "args") is left as a
// discarded value, which no JSON text can spell. A message that is not an
// object and nests too deep is discarded whole. A key repeated anywhere
// inside "args" leaves the argument that holds it (the repeated argument
// itself at the top of "args"; all of "args" when they are not an object) as
// a refused value; one repeated outside "args" keeps its last value. The
// check rides on the one map insertion each key costs anyway.
Json parse_message(std::string_view text, std::size_t max_depth);

// A member that parse_message refused, holding the reader's message: a binary
// value, which no JSON text can spell either.
Json refused_value(std::string_view problem);
// The reader's message of a refused value; none for any other value.
std::optional<std::string> refused_problem(const Json& v);

// An integer of type T written without fraction or exponent (the parser keeps
// those as floating point), within T's range; none otherwise.
template <class T>
std::optional<T> strict_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    auto x = v.get<std::uint64_t>();
    if (x <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(x);
  } else if (v.is_number_integer()) {
    auto x = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    } else {
      if (x >= 0 && static_cast<std::uint64_t>(x) <= std::numeric_limits<T>::max())
        return static_cast<T>(x);
    }
  }
  return std::nullopt;
}

}  // namespace quillstead::json
