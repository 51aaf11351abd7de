/*
 * Writes, as one JSON object, how often each mentioned wording stands in each chapter, followed by
 * the role and link facts of the cards. Chapters are stepped one at a time: the spans of one are
 * read in start order, handed with its text to the counting walk, and the counts go straight to
 * the writer. A bad row can therefore end the work with the output half written. Offsets count
 * characters while the text is indexed in bytes, so the walk moves both cursors together.
 */
#include "overview/term_index.h"

#include <limits>

#include "text/utf8.h"

namespace quillstead::overview {

namespace {

// A NULL ?2 lets every indexed chapter of the draft through; a chapter id from another draft
// matches nothing, as both conditions must hold.
constexpr std::string_view kChapters =
    "SELECT id, content FROM live_chapters c WHERE draft_id = ?1\n"
    "         AND (?2 IS NULL OR id = ?2)\n"
    "         AND EXISTS (SELECT 1 FROM mentions WHERE chapter_id = c.id)";

// count_terms depends on this order: a span out of place would start before the last end and be
// skipped.
constexpr std::string_view kSpans =
    "SELECT start_offset, end_offset FROM mentions WHERE chapter_id = ?1 ORDER BY start_offset";

// Roles and links share one row shape: a role's value travels as the label, and NULL fills the
// target and affinity it does not have.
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
  // SQLite types each value, not the column, and would convert text to a number without complaint,
  // so the stored type is tested before reading.
  if (row.column_type(i) != SQLITE_INTEGER) return std::unexpected(bad_row("offset is no integer"));
  const auto v = row.int64(i);
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(bad_row("offset out of range"));
  return static_cast<std::uint32_t>(v);
}

void nullable_int(json::TextWriter& out, const db::Statement& row, int i) {
  if (row.is_null(i))
    out.null();
  else
    out.integer(row.int64(i));
}

}  // namespace

TermCounts count_terms(std::string_view text, const std::vector<MentionSpan>& spans) {
  TermCounts counts;
  std::size_t byte = 0;  // the cursor, in bytes
  std::uint64_t at = 0;  // the cursor, in characters
  std::uint64_t last_end = 0;
  auto advance = [&](std::uint64_t chars) {
    for (; chars && byte < text.size(); --chars, ++at) text::decode_utf8_fast(text, byte);
  };
  for (const auto& span : spans) {
    // In "Ann met Ann" the spans 0-3, 1-4 and 8-11 count "Ann" twice: the second starts inside the
    // first and is skipped, then the cursor moves 5 characters, from 3 to 8.
    if (span.start < last_end || span.end <= span.start) continue;
    // A kept span starts at or after `last_end`, which equals `at` here, so this unsigned
    // difference cannot wrap.
    advance(span.start - at);
    const std::size_t from = byte;
    advance(span.end - span.start);
    ++counts[std::string(text.substr(from, byte - from))];
    at = span.end;  // past the text the cursor stays at its end
    last_end = span.end;
  }
  return counts;
}

std::expected<void, AppError> write_term_completion_index(db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          std::optional<std::int64_t> chapter_id,
                                                          json::TextWriter& out) {
  out.begin_object();
  out.key("counts");
  out.begin_object();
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
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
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
        out.key(std::to_string(id));
        out.begin_object();
        for (const auto& [term, n] : count_terms(row.is_null(1) ? "" : row.text_view(1), spans)) {
          out.key(term);
          out.integer(static_cast<std::int64_t>(n));
        }
        out.end_object();
        return {};
      },
      draft_id, chapter_id);
  if (!walked) return std::unexpected(std::move(walked.error()));
  out.end_object();

  out.key("facts");
  out.begin_array();
  // For a single chapter the array stays empty but present, so both forms of the answer have the
  // same members.
  if (!chapter_id) {
    auto read = db::for_each_row(conn, kFacts, [&](const db::Statement& row) {
      out.begin_object();
      out.key("source");
      out.integer(row.int64(0));
      out.key("field");
      out.string(row.is_null(1) ? "" : row.text_view(1));
      out.key("label");
      out.string(row.is_null(2) ? "" : row.text_view(2));
      out.key("target");
      nullable_int(out, row, 3);
      out.key("affinity");
      if (row.is_null(4))
        out.null();
      else
        out.string(row.text_view(4));
      out.key("from");
      nullable_int(out, row, 5);
      out.key("until");
      nullable_int(out, row, 6);
      out.end_object();
    });
    if (!read) return std::unexpected(std::move(read.error()));
  }
  out.end_array();
  out.end_object();
  return {};
}

}  // namespace quillstead::overview
