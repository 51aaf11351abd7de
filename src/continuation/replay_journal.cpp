/*
 * Records each replay handed out, so that one coming back can be matched to it. All three
 * functions build the same key from the chapter and the recovery; the stored note holds the whole
 * recovery, and a lookup answers from that note.
 */
#include "continuation/replay_journal.h"

#include "guard/guard_json.h"
#include "json/parse.h"

namespace quillstead::continuation {

namespace {

constexpr std::string_view kKind = "continue_replay";

// What a replay is known by: the text it points into and where that text is.
json::Json known_as(std::int64_t chapter_id, const context::Recovery& recovery) {
  // Dereferences `replay`, so callers must first check that it is set. A field added here changes
  // the key for issuing, lookup and spending alike.
  json::Json out = json::Json::object();
  out["chapterId"] = chapter_id;
  out["requestId"] = recovery.request_id;
  out["text"] = recovery.text;
  out["replay"] = json::Json(guard::replay_json(*recovery.guard.replay));
  return out;
}

}  // namespace

void issue_replay(work::IssuedRecords& issued, std::int64_t chapter_id,
                  const context::Recovery& recovery) {
  if (!recovery.guard.replay) return;
  issued.issue(kKind, known_as(chapter_id, recovery),
               json::compact_text(context::recovery_json(recovery)));
}

std::optional<context::Recovery> issued_replay(const work::IssuedRecords& issued,
                                               std::int64_t chapter_id,
                                               const context::Recovery& candidate) {
  if (!candidate.guard.replay) return std::nullopt;
  // A candidate whose text differs by one character has another key and finds no note.
  const auto note = issued.note(kKind, known_as(chapter_id, candidate));
  if (!note) return std::nullopt;
  auto value = json::parse_strict(*note);
  if (!value) return std::nullopt;
  auto recovery = context::read_recovery(*value);
  if (!recovery) return std::nullopt;
  // The issued recovery, not the candidate: fields outside the key come from the record, whatever
  // the candidate holds.
  return std::move(*recovery);
}

void spend_replay(work::IssuedRecords& issued, std::int64_t chapter_id,
                  const context::Recovery& candidate) {
  if (candidate.guard.replay) issued.spend(kKind, known_as(chapter_id, candidate));
}

}  // namespace quillstead::continuation
