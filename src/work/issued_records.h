// The records the book hands to the page and takes back later (undo records
// above all). What comes back is untrusted: a record copied from the current
// rows looks just like a genuine one, so the book remembers a digest of every
// record it issued and honours only those, each once.
//
// The journal lives with the open book in memory: the page keeps these
// records only while the book stays open on the same draft, so closing the
// book or switching the draft forgets them. It keeps the newest
// kMaxIssuedRecords of each kind, so that many records of one command do not
// push out another's; an older record is refused like a forged one.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
  // Spends every held record of `kind` whose note `stale` picks: another
  // command changed the rows the note names, and the record no longer
  // describes them even where the rows look alike again. Answers how many.
  std::size_t spend_if(std::string_view kind, const std::function<bool(std::string_view)>& stale);

 private:
  struct Held {
    std::deque<std::string> order;                       // oldest first
    std::unordered_map<std::string, std::string> notes;  // digest → note, "" for none
  };
  void remember(std::string_view kind, std::string digest, std::optional<std::string> note);

  mutable std::mutex mutex_;
  std::map<std::string, Held, std::less<>> kinds_;
};

}  // namespace quillstead::work
