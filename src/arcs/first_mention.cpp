/*
 * Finds the first chapter in a caller's list that holds a mention of one entity, and turns the
 * result into JSON. One query runs per chapter, and the stored offsets are converted against that
 * chapter's text before a FirstMention is built.
 */
#include "arcs/first_mention.h"

#include "mentions/mention_quote.h"

namespace quillstead::arcs {

namespace {

constexpr std::string_view kFirstMentionQuery =
    "SELECT m.start_offset, m.end_offset, c.content FROM mentions m "
    "JOIN live_chapters c ON c.id = m.chapter_id "
    "WHERE m.entity_id = ?1 AND m.chapter_id = ?2 ORDER BY m.start_offset LIMIT 1";

// A negative stored offset becomes 0; cast directly to the unsigned type, -1 would turn into the
// largest possible offset.
std::size_t offset_of(std::int64_t stored) {
  return stored < 0 ? 0 : static_cast<std::size_t>(stored);
}

}  // namespace

db::Result<std::optional<FirstMention>> first_mention(db::Connection& conn, std::int64_t entity_id,
                                                      std::span<const std::int64_t> chapter_ids) {
  for (auto chapter_id : chapter_ids) {
    auto found = db::query_one(
        conn, kFirstMentionQuery,
        [&](const db::Statement& row) {
          const auto span = mentions::char_span_to_utf16(row.text_view(2), offset_of(row.int64(0)),
                                                         offset_of(row.int64(1)));
          return FirstMention{chapter_id, span.start, span.end};
        },
        entity_id, chapter_id);
    if (!found) return std::unexpected(std::move(found.error()));
    // The first hit ends the search: for ids {7, 3} with mentions in both, chapter 7 wins and
    // chapter 3 is not queried.
    if (*found) return *found;
  }
  return std::optional<FirstMention>{};
}

json::OrderedJson first_mention_json(const std::optional<FirstMention>& mention) {
  if (!mention) return nullptr;
  json::OrderedJson out = json::OrderedJson::object();
  out["chapterId"] = mention->chapter_id;
  out["start"] = mention->start;
  out["end"] = mention->end;
  return out;
}

}  // namespace quillstead::arcs
