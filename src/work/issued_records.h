// The records the book hands to the page and takes back later (undo records
// above all). What comes back is untrusted: a record copied from the current
// rows looks just like a genuine one, so the book remembers a digest of every
// record it issued and honours only those, each once.
//
// The journal lives with the open book in memory: the page keeps these
// records only while the book stays open on the same draft, so closing the
// book or switching the draft forgets them. It keeps the newest
// kMaxIssuedRecords; an older record is refused like a forged one.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "json/value.h"

namespace quillstead::work {

inline constexpr std::size_t kMaxIssuedRecords = 512;

// The digest a record is known by: the record's value whatever key order,
// spacing or number spelling the page sent it back with.
std::string issued_record_digest(std::string_view kind, const json::Json& record);
std::string issued_record_digest(std::string_view kind, const json::OrderedJson& record);

class IssuedRecords {
 public:
  // Remembers a record as handed out under `kind` (the command family).
  void issue(std::string_view kind, const json::OrderedJson& record);
  void issue(std::string_view kind, const json::Json& record);
  // Whether the record was issued under `kind` and not yet spent.
  bool holds(std::string_view kind, const json::Json& record) const;
  // Marks it used; true when it was there. Call once the write it allowed
  // has committed, so a failed undo can be tried again.
  bool spend(std::string_view kind, const json::Json& record);
  void clear();

  // As issue, with a note the command reads back while the record is held
  // (what an earlier call answered for it, say); a held record takes the
  // new note.
  void issue(std::string_view kind, const json::Json& record, std::string note);
  // The note of a held record, empty when it came without one; none when
  // the record is not held.
  std::optional<std::string> note(std::string_view kind, const json::Json& record) const;

 private:
  void remember(std::string digest);

  mutable std::mutex mutex_;
  std::deque<std::string> order_;
  std::unordered_set<std::string> live_;
  std::unordered_map<std::string, std::string> notes_;  // held digests only
};

}  // namespace quillstead::work
