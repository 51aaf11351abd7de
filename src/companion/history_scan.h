// One pass over the saved-conversations file as it streams in: the syntax of
// the whole file is checked, but only what the caller needs is kept, each
// part within its bound, so a file of any size costs no more memory than
// those bounds.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <istream>
#include <optional>
#include <string>

namespace quillstead::companion {

// One book's member: its key and its array as compact JSON text.
struct HistoryMember {
  std::string key;
  std::string text;
};

struct HistoryScan {
  // Without `keep_others`: the named book's entries as compact texts, the
  // newest that fit the limits of one conversation; none when the book has
  // no member.
  std::optional<std::deque<std::string>> wanted;
  // With `keep_others`: every other book's member, in the file's order, the
  // newest that fit the file's bound together; a member written twice is
  // kept once, at its last place, with its last value. The named book's is
  // left out.
  std::deque<HistoryMember> others;
};

struct HistoryLimits {
  std::size_t entries;       // of the named book's entries
  std::size_t entry_bytes;   // their compact array
  std::size_t others_bytes;  // the other members, each as `"key":[…],`
};

// Reads `in` to its end; none when it is not one JSON object whose member
// values are arrays (white space around it allowed), or nests too deep.
std::optional<HistoryScan> scan_history(std::istream& in, const std::string& key, bool keep_others,
                                        const HistoryLimits& limits);

// The size a member takes in the file, its separator included.
std::size_t member_size(const std::string& key, const std::string& text);

}  // namespace quillstead::companion
