#include "overview/entity_appearances.h"

#include <algorithm>

#include "mentions/mention_quote.h"
#include "script/script_line.h"
#include "text/utf8.h"

namespace quillstead::overview {

namespace {

constexpr std::string_view kAppearancesQuery =
    "WITH occurrences AS ( SELECT chapter_id, MIN(start_offset) AS first, COUNT(*) AS total "
    "FROM mentions WHERE entity_id = ?1 GROUP BY chapter_id ), "
    "ordered AS ( SELECT c.id, ROW_NUMBER() OVER ( PARTITION BY c.draft_id "
    "ORDER BY v.id IS NULL, v.sort, v.id, c.sort, c.id ) AS ordinal "
    "FROM live_chapters c LEFT JOIN volumes v ON v.id = c.volume_id "
    "WHERE ?2 IS NULL OR c.draft_id = ?2 ) "
    "SELECT c.id, c.title, d.id, d.title, ordered.ordinal, c.content, c.script_lines, "
    "m.start_offset, m.end_offset, occurrences.total "
    "FROM occurrences JOIN live_chapters c ON c.id = occurrences.chapter_id "
    "JOIN ordered ON ordered.id = c.id JOIN drafts d ON d.id = c.draft_id "
    "JOIN mentions m ON m.entity_id = ?1 AND m.chapter_id = c.id "
    "AND m.start_offset = occurrences.first "
    "ORDER BY d.sort, d.id, ordered.ordinal";

std::size_t offset_of(std::int64_t stored) {
  return stored < 0 ? 0 : static_cast<std::size_t>(stored);
}

// The scene of the line holding character `start`: the headings among the
// lines up to it, the stored lines first made to fit the text. None before
// the first heading.
std::optional<std::int64_t> scene_of(std::string_view content, std::string_view stored_lines,
                                     std::size_t start) {
  std::size_t line = 1;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < content.size() && chars < start; ++chars)
    if (text::decode_utf8_fast(content, pos) == U'\n') ++line;
  auto parsed = script::parse_script_lines(stored_lines);
  auto lines = script::sync_script_lines(
      content, parsed ? std::move(*parsed) : std::vector<script::ScriptLine>{});
  const std::size_t upto = std::min(line, lines.size());
  const auto headings = std::count_if(lines.begin(), lines.begin() + upto, [](const auto& l) {
    return l.k == script::LineKind::Heading;
  });
  if (headings == 0) return std::nullopt;
  return static_cast<std::int64_t>(headings);
}

}  // namespace

db::Result<std::vector<EntityAppearance>> load_entity_appearances(
    db::Connection& conn, std::int64_t entity_id, std::optional<std::int64_t> draft_id) {
  return db::query_all(
      conn, kAppearancesQuery,
      [](const db::Statement& row) {
        EntityAppearance a;
        a.chapter_id = row.int64(0);
        a.title = row.text(1);
        a.draft_id = row.int64(2);
        a.draft_title = row.text(3);
        a.ordinal = row.int64(4);
        const std::string content = row.text(5);
        const auto first = offset_of(row.int64(7));
        const auto last = offset_of(row.int64(8));
        const auto span = mentions::char_span_to_utf16(content, first, last);
        a.start = span.start;
        a.end = span.end;
        if (auto lines = row.optional_text(6)) a.scene = scene_of(content, *lines, first);
        a.count = row.int64(9);
        a.quote = mentions::mention_quote(content, first, last);
        return a;
      },
      entity_id, draft_id);
}

json::OrderedJson entity_appearances_json(const std::vector<EntityAppearance>& list) {
  json::OrderedJson out = json::OrderedJson::array();
  for (const auto& a : list) {
    json::OrderedJson o = json::OrderedJson::object();
    o["chapterId"] = a.chapter_id;
    o["start"] = a.start;
    o["end"] = a.end;
    o["title"] = a.title;
    o["draftId"] = a.draft_id;
    o["draftTitle"] = a.draft_title;
    o["ordinal"] = a.ordinal;
    o["scene"] = a.scene ? json::OrderedJson(*a.scene) : json::OrderedJson(nullptr);
    o["count"] = a.count;
    o["quote"] = a.quote;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace quillstead::overview
