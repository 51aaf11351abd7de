// The records a command family hands to the page and honours when they come
// back, journalled in the open book (work::IssuedRecords). A record is known
// by the form its reader takes back, written again: what the reader drops (a
// field's title, say) can make no difference to what the record does, and
// any spelling of the same record the reader accepts matches.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "work/issued_records.h"

namespace quillstead::commands {

template <class Record>
class RecordJournal {
 public:
  using Read = std::expected<Record, std::string> (*)(const json::Json&);
  using Write = json::OrderedJson (*)(const Record&);

  constexpr RecordJournal(std::string_view kind, Read read, Write write)
      : kind_(kind), read_(read), write_(write) {}

  // Remembers `record` as handed to the page.
  void issue(work::IssuedRecords& issued, const Record& record) const {
    if (auto back = read_(json::Json(write_(record)))) issued.issue(kind_, known_as(*back));
  }
  // As issue, noting what spend_if later looks at (the rows the record stands on).
  void issue(work::IssuedRecords& issued, const Record& record, std::string note) const {
    if (auto back = read_(json::Json(write_(record))))
      issued.issue(kind_, known_as(*back), std::move(note));
  }
  // Whether `record`, as read from the page, was handed out and not used yet.
  bool holds(const work::IssuedRecords& issued, const Record& record) const {
    return issued.holds(kind_, known_as(record));
  }
  // Once the write the record allowed has committed.
  void spend(work::IssuedRecords& issued, const Record& record) const {
    issued.spend(kind_, known_as(record));
  }
  // Spends the held records whose note `stale` picks.
  void spend_if(work::IssuedRecords& issued,
                const std::function<bool(std::string_view)>& stale) const {
    issued.spend_if(kind_, stale);
  }

 private:
  json::Json known_as(const Record& record) const { return json::Json(write_(record)); }

  std::string_view kind_;
  Read read_;
  Write write_;
};

}  // namespace quillstead::commands
