#include "overview/term_index.h"

#include <limits>

#include "text/utf8.h"

namespace quillstead::overview {

namespace {

constexpr std::string_view kChapters =
    "SELECT id, content FROM live_chapters c WHERE draft_id = ?1\n"
    "         AND (?2 IS NULL OR id = ?2)\n"
    "         AND EXISTS (SELECT 1 FROM mentions WHERE chapter_id = c.id)";

constexpr std::string_view kSpans =
    "SELECT start_offset, end_offset FROM mentions WHERE chapter_id = ?1 ORDER BY start_offset";

constexpr std::string_view kFacts =
    "SELECT entity_id, key, value, NULL, NULL, from_chapter, until_chapter\n"
    "             FROM entity_fields WHERE key = '角色定位' AND moved_unimplemented = 0\n"
    "             UNION ALL\n"
    "             SELECT entity_id, field, label, target_id, affinity, from_chapter, "
    "until_chapter\n"
    "             FROM entity_links WHERE moved_unimplemented = 0\n"
    "             AND field IN ('关系','所有者','拥有者','势力','首领','成员')";

AppError bad_row(std::string_view what) {
  return AppError::database("term completion index: " + std::string(what));
}

std::expected<std::uint32_t, AppError> offset_column(const db::Statement& row, int i) {
  if (row.column_type(i) != SQLITE_INTEGER) return std::unexpected(bad_row("offset is no integer"));
  const auto v = row.int64(i);
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(bad_row("offset out of range"));
  return static_cast<std::uint32_t>(v);
}

json::OrderedJson nullable_int(const db::Statement& row, int i) {
  auto v = row.optional_int64(i);
  return v ? json::OrderedJson(*v) : json::OrderedJson(nullptr);
}

json::OrderedJson nullable_text(const db::Statement& row, int i) {
  auto v = row.optional_text(i);
  return v ? json::OrderedJson(std::move(*v)) : json::OrderedJson(nullptr);
}

}  // namespace

TermCounts count_terms(std::string_view text, const std::vector<MentionSpan>& spans) {
  TermCounts counts;
  std::size_t byte = 0;  // the cursor, in bytes
  std::uint64_t at = 0;  // the cursor, in characters
  std::uint64_t last_end = 0;
  auto advance = [&](std::uint64_t chars) {
    for (; chars && byte < text.size(); --chars, ++at) text::decode_utf8(text, byte);
  };
  for (const auto& span : spans) {
    if (span.start < last_end || span.end <= span.start) continue;
    advance(span.start - at);
    const std::size_t from = byte;
    advance(span.end - span.start);
    ++counts[std::string(text.substr(from, byte - from))];
    at = span.end;  // past the text the cursor stays at its end
    last_end = span.end;
  }
  return counts;
}

std::expected<json::OrderedJson, AppError> term_completion_index(
    db::Connection& conn, std::int64_t draft_id, std::optional<std::int64_t> chapter_id) {
  json::OrderedJson counts = json::OrderedJson::object();
  std::vector<MentionSpan> spans;
  // The spans are read on a statement of their own while the chapters step.
  auto span_rows = conn.prepare(kSpans);
  if (!span_rows) return std::unexpected(std::move(span_rows.error()));
  auto walked = db::for_each_row(
      conn, kChapters,
      [&](const db::Statement& row) -> std::expected<void, AppError> {
        const auto id = row.int64(0);
        const auto type = row.column_type(1);
        if (type != SQLITE_TEXT && type != SQLITE_NULL)
          return std::unexpected(bad_row("chapter text is no text"));
        spans.clear();
        span_rows->reset();
        span_rows->bind(1, id);
        auto read = db::for_each_row(*span_rows,
                                     [&](const db::Statement& s) -> std::expected<void, AppError> {
                                       auto start = offset_column(s, 0);
                                       if (!start) return std::unexpected(std::move(start.error()));
                                       auto end = offset_column(s, 1);
                                       if (!end) return std::unexpected(std::move(end.error()));
                                       spans.push_back({*start, *end});
                                       return {};
                                     });
        if (!read) return std::unexpected(std::move(read.error()));
        json::OrderedJson terms = json::OrderedJson::object();
        for (auto& [term, n] : count_terms(row.is_null(1) ? "" : row.text_view(1), spans))
          terms[term] = n;
        counts[std::to_string(id)] = std::move(terms);
        return {};
      },
      draft_id, chapter_id);
  if (!walked) return std::unexpected(std::move(walked.error()));

  json::OrderedJson facts = json::OrderedJson::array();
  if (!chapter_id) {
    auto read = db::for_each_row(conn, kFacts, [&](const db::Statement& row) {
      json::OrderedJson fact = json::OrderedJson::object();
      fact["source"] = row.int64(0);
      fact["field"] = row.optional_text(1).value_or("");
      fact["label"] = row.optional_text(2).value_or("");
      fact["target"] = nullable_int(row, 3);
      fact["affinity"] = nullable_text(row, 4);
      fact["from"] = nullable_int(row, 5);
      fact["until"] = nullable_int(row, 6);
      facts.push_back(std::move(fact));
    });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  json::OrderedJson out = json::OrderedJson::object();
  out["counts"] = std::move(counts);
  out["facts"] = std::move(facts);
  return out;
}

}  // namespace quillstead::overview
