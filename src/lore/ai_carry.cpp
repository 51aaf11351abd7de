/*
 * Carries the stored AI results of a chapter through an edit of its text, so that offsets, quotes
 * and names still fit afterwards. carry_ai_data_through_edit handles observations and candidate
 * sources, working on the text that was analysed, which may be older than the text before the
 * edit. carry_chapter_structure_through_edit handles stages and their mood spans, trying an exact
 * move through the rename before a text delta. Both return success without writing when there is
 * no stored row or it cannot be matched to the text. Several statements run in turn and no
 * transaction is opened here, so all-or-nothing is up to the caller.
 */
#include "lore/ai_carry.h"

#include <algorithm>
#include <unordered_set>

#include "lore/ai_changes.h"
#include "lore/candidates.h"
#include "structure/reanchor.h"
#include "structure/stages.h"
#include "text/hash.h"
#include "text/text_delta.h"

namespace quillstead::lore {

namespace {

namespace st = ai::structure;

constexpr std::string_view kEllipsis = "…";
// Both counts are in characters, not bytes. Ellipses come on top, so an excerpt can reach 82
// characters.
constexpr std::size_t kExcerptChars = 80;
constexpr std::size_t kExcerptLead = 26;

// Ends leave out the line feed: "a\nb" gives [0,1) and [2,3). Empty text gives one empty line, and
// a final line feed adds one, so the list is never empty. Starts ascend, which the binary search
// in line_at relies on.
std::vector<text::ByteRange> lines_of(std::string_view t) {
  std::vector<text::ByteRange> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = t.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? t.size() : lf;
    lines.push_back({{start}, {end}});
    if (lf == std::string_view::npos) return lines;
    start = lf + 1;
  }
}

// The line with the greatest start at or before `at`, when `at` lies in it.
std::optional<text::ByteRange> line_at(const std::vector<text::ByteRange>& lines,
                                       std::uint64_t at) {
  auto it = std::partition_point(lines.begin(), lines.end(),
                                 [&](const text::ByteRange& l) { return l.start.value <= at; });
  if (it == lines.begin()) return std::nullopt;
  --it;
  // The end is inclusive, so an offset on the line feed belongs to the line it closes. For "a\nb",
  // offset 1 finds the first line and offset 4 finds none.
  if (at > it->end.value) return std::nullopt;
  return *it;
}

// A stored offset inside a character moves back to that character's start,
// so no shifted offset or rebuilt quote ever cuts a character in two.
std::uint64_t snap_to_char_start(std::string_view t, std::uint64_t at) {
  // An end offset may equal the size, and there is no byte to look at there. Inside the text,
  // offset 1 of a two-byte character at 0 becomes 0.
  if (at >= t.size()) return at;
  while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Takes off the marks excerpt_around adds; they are not in the chapter text, so a quote that kept
// them would not be found.
std::string_view strip_ellipses(std::string_view q) {
  while (q.starts_with(kEllipsis)) q.remove_prefix(kEllipsis.size());
  while (q.ends_with(kEllipsis)) q.remove_suffix(kEllipsis.size());
  return q;
}

std::string_view slice(std::string_view t, const text::ByteRange& r) {
  return t.substr(r.start.value, r.end.value - r.start.value);
}

struct Baseline {
  std::string text_hash;
  std::optional<std::string> source_text;
};

struct ObservationRow {
  std::int64_t id = 0;
  // Null when no offset is stored; the line is then looked for by the quote.
  std::optional<std::int64_t> source_start;
  std::string quote;
};

std::expected<std::vector<ObservationRow>, AppError> read_observation_rows(db::Connection& conn,
                                                                           std::int64_t chapter) {
  return db::query_all(
      conn, "SELECT id, source_start, quote FROM ai_observations WHERE chapter_id = ?1 ORDER BY id",
      [](const db::Statement& row) {
        return ObservationRow{row.int64(0), row.optional_int64(1), row.text(2)};
      },
      chapter);
}

struct CandidateSourceRow {
  std::int64_t id = 0;
  std::int64_t candidate_id = 0;
  std::int64_t source_start = 0;
  std::int64_t source_end = 0;
  std::string payload;
};

std::expected<std::vector<CandidateSourceRow>, AppError> read_candidate_source_rows(
    db::Connection& conn, std::int64_t chapter) {
  return db::query_all(
      conn,
      "SELECT id, candidate_id, source_start, source_end, payload FROM ai_candidate_sources "
      "WHERE chapter_id = ?1 ORDER BY id",
      [](const db::Statement& row) {
        return CandidateSourceRow{row.int64(0), row.int64(1), row.int64(2), row.int64(3),
                                  row.text(4)};
      },
      chapter);
}

// The replacement's positions carried into the analysed text when it is an
// older version of the text before the edit: only those that still land on
// the whole old name survive.
NameReplacement positions_in_analysed(std::string_view old_text, std::string_view analysed,
                                      const NameReplacement& r) {
  NameReplacement out{{}, r.from, r.to};
  const std::uint64_t n = r.from.size();
  // The delta runs from the text before the edit back to the analysed one, because the positions
  // count in the former.
  const auto delta = text::text_delta(old_text, analysed, true);
  for (std::uint64_t p : r.positions) {
    // Subtracting avoids an overflow in p + n. With 10 bytes, a name of 3 and p = 8, 3 > 2 skips
    // the position.
    if (p > old_text.size() || n > old_text.size() - p) continue;
    auto mapped = text::map_span_through_delta(delta, {{p}, {p + n}});
    // A span of another length means the name itself differs between the two texts, so it is
    // dropped.
    if (!mapped || mapped->end.value - mapped->start.value != n) continue;
    const std::uint64_t q = mapped->start.value;
    if (analysed.substr(q, n) == r.from) out.positions.push_back(q);
  }
  // Leaves the positions ascending and distinct, even when two of them land on the same place.
  std::ranges::sort(out.positions);
  out.positions.erase(std::unique(out.positions.begin(), out.positions.end()), out.positions.end());
  return out;
}

// Only a value equal to the whole old name changes: renaming "Ann" leaves "Annabel" alone. In
// `fields` the value is compared, never the key.
void rename_in_found(Found& f, const NameReplacement& r) {
  auto swap = [&](std::string& s) {
    if (s == r.from) s = r.to;
  };
  swap(f.name);
  swap(f.parent);
  for (auto& a : f.aliases) swap(a);
  for (auto& field : f.fields) swap(field.second);
  for (auto& link : f.links) swap(link.name);
}

std::expected<void, AppError> carry_observations(db::Connection& conn, std::int64_t chapter,
                                                 std::string_view before, std::string_view after,
                                                 const NameReplacement& r) {
  auto rows = read_observation_rows(conn, chapter);
  if (!rows) return std::unexpected(rows.error());
  const auto lines_before = lines_of(before);
  const auto lines_after = lines_of(after);
  for (const auto& row : *rows) {
    std::optional<std::uint64_t> start;
    // A negative offset is treated like a missing one.
    if (row.source_start && *row.source_start >= 0)
      start = snap_to_char_start(before, static_cast<std::uint64_t>(*row.source_start));
    auto line = locate_observation_line(before, lines_before, start, row.quote);
    // The row stays as it was. This includes a stored offset past the end of the text, for which
    // the quote is not tried.
    if (!line) continue;
    const bool touched = rename_touches(r, line->start.value, line->end.value);
    // A row without a usable offset takes the start of the line its quote was found in, and so has
    // one from now on.
    const std::uint64_t moved = shift_through_rename(r, start.value_or(line->start.value));
    std::string quote = row.quote;
    // Only a line the rename touched gets a new quote; elsewhere the stored wording is kept
    // exactly.
    if (touched) {
      if (auto now = line_at(lines_after, moved)) {
        // line_at returns a line starting at or before `moved`, so the subtraction cannot wrap.
        // The head is counted in characters because excerpt_around takes a character position.
        const auto head = after.substr(now->start.value, moved - now->start.value);
        quote = excerpt_around(slice(after, *now), text::char_count(head));
      }
    }
    // Every located row is written, since a name replaced earlier in the chapter can shift it too.
    // The three name columns change only on a touched line and only when they equal the whole old
    // name.
    auto updated =
        db::execute(conn,
                    "UPDATE ai_observations SET source_start = ?2, quote = ?3, "
                    "name = CASE WHEN ?4 AND name = ?5 THEN ?6 ELSE name END, "
                    "target = CASE WHEN ?4 AND target = ?5 THEN ?6 ELSE target END, "
                    "value = CASE WHEN ?4 AND value = ?5 THEN ?6 ELSE value END WHERE id = ?1",
                    row.id, static_cast<std::int64_t>(moved), quote, touched ? 1 : 0, r.from, r.to);
    if (!updated) return updated;
  }
  return {};
}

std::expected<void, AppError> carry_candidate_sources(db::Connection& conn, std::int64_t chapter,
                                                      std::string_view before,
                                                      const NameReplacement& r) {
  auto rows = read_candidate_source_rows(conn, chapter);
  if (!rows) return std::unexpected(rows.error());
  std::unordered_set<std::int64_t> rewritten;
  for (const auto& row : *rows) {
    if (row.source_start < 0 || row.source_end < 0) continue;
    const std::uint64_t a =
        snap_to_char_start(before, static_cast<std::uint64_t>(row.source_start));
    const std::uint64_t b = snap_to_char_start(before, static_cast<std::uint64_t>(row.source_end));
    std::string payload = row.payload;
    // The payload is parsed only when touched, so an unreadable one elsewhere does not fail the
    // edit.
    if (rename_touches(r, a, b)) {
      auto found = read_candidate_payload(row.payload);
      if (!found) return std::unexpected(candidate_source_error(found.error()));
      rename_in_found(*found, r);
      auto written = write_candidate_payload(*found);
      if (!written) return std::unexpected(candidate_source_error(written.error()));
      payload = std::move(*written);
      // A set, because several sources may belong to one candidate.
      rewritten.insert(row.candidate_id);
    }
    auto updated = db::execute(conn,
                               "UPDATE ai_candidate_sources SET source_start = ?2, source_end = "
                               "?3, payload = ?4 WHERE id = ?1",
                               row.id, static_cast<std::int64_t>(shift_through_rename(r, a)),
                               static_cast<std::int64_t>(shift_through_rename(r, b)), payload);
    if (!updated) return updated;
  }
  // Runs after the last source row is written, so the rebuild does not meet a mix of old and new
  // payloads.
  return rebuild_candidates_from_sources(conn, rewritten);
}

// Boundary table entries (byte in the raw text, UTF-16 in the normalised one).
using Table = std::vector<st::TextPosition>;

// Exact matches only: an offset between two entries gives none, which sends the caller to the
// delta path. The table must ascend in this column, and in `byte` for the function below.
std::optional<std::size_t> entry_of_utf16(const Table& t, std::uint64_t u) {
  auto it = std::ranges::lower_bound(t, u, {}, &st::TextPosition::utf16);
  if (it == t.end() || it->utf16 != u) return std::nullopt;
  return static_cast<std::size_t>(it - t.begin());
}

std::optional<std::size_t> entry_of_byte(const Table& t, std::size_t b) {
  auto it = std::ranges::lower_bound(t, b, {}, &st::TextPosition::byte);
  if (it == t.end() || it->byte != b) return std::nullopt;
  return static_cast<std::size_t>(it - t.begin());
}

// The stages moved exactly through the rename, or none when a boundary does
// not map onto a boundary of the new text.
std::optional<std::vector<st::ChapterStage>> stages_through_rename(
    std::string_view old_text, std::string_view new_text, std::vector<st::ChapterStage> stages,
    const NameReplacement& r) {
  // No stages is a result, not a failure.
  if (stages.empty()) return stages;
  const Table before = st::paragraph_spans(old_text);
  const Table after = st::paragraph_spans(new_text);
  // Stage offsets count UTF-16 in normalised text while the rename counts raw bytes, so the table
  // links the two. An old entry with its byte at 9 and two bytes added before it is looked up at
  // byte 11 in the new table.
  auto map = [&](std::uint64_t u) -> std::optional<std::size_t> {
    auto old_entry = entry_of_utf16(before, u);
    if (!old_entry) return std::nullopt;
    return entry_of_byte(after, shift_through_rename(r, before[*old_entry].byte));
  };
  // Stages share their boundaries, so n stages need n + 1 bounds: the first and last are fixed to
  // the ends of the text and only inner starts are mapped.
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < stages.size(); ++i) {
    auto e = map(stages[i].start);
    if (!e) return std::nullopt;
    bounds.push_back(*e);
  }
  bounds.push_back(after.size() - 1);
  std::vector<st::ChapterMoodSpan> spans;
  for (const auto& stage : stages) {
    for (auto span : stage.moods) {
      auto s = map(span.start);
      auto e = map(span.end);
      // One end that cannot be mapped gives up the whole exact move, so no span is lost quietly.
      if (!s || !e) return std::nullopt;
      span.start = after[*s].utf16;
      span.end = after[*e].utf16;
      spans.push_back(span);
    }
  }
  // Forces the bounds into rising order: 0, 4, 3, 9 becomes 0, 4, 4, 9, which leaves an empty
  // stage instead of a reversed one.
  std::size_t floor = 0;
  for (auto& b : bounds) {
    b = std::clamp(b, floor, after.size() - 1);
    floor = b;
  }
  for (std::size_t i = 0; i < stages.size(); ++i) {
    stages[i].start = after[bounds[i]].utf16;
    stages[i].end = after[bounds[i + 1]].utf16;
  }
  // Spans of all stages are fitted together, and only once the stages have their new limits.
  st::fit_mood_spans(stages, std::move(spans));
  return stages;
}

}  // namespace

std::optional<text::ByteRange> locate_observation_line(std::string_view text,
                                                       const std::vector<text::ByteRange>& lines,
                                                       std::optional<std::uint64_t> start,
                                                       std::string_view quote) {
  if (start) return line_at(lines, *start);
  // Ellipses go first: a window that began with a space was stored as an ellipsis and then the
  // space, which trimming alone would not reach.
  const std::string_view needle = text::trim_white(strip_ellipses(quote));
  // An empty needle would match the first line.
  if (needle.empty()) return std::nullopt;
  for (const auto& line : lines)
    if (slice(text, line).find(needle) != std::string_view::npos) return line;
  return std::nullopt;
}

std::string excerpt_around(std::string_view line, std::size_t position) {
  std::vector<std::size_t> starts;  // byte offset of every character, then the end
  for (std::size_t pos = 0; pos < line.size();) {
    starts.push_back(pos);
    text::decode_utf8(line, pos);
  }
  const std::size_t n = starts.size();
  // This extra entry makes starts[w + kExcerptChars] valid when the window reaches the end of the
  // line.
  starts.push_back(line.size());
  if (n <= kExcerptChars) return std::string(text::trim_white(line));
  std::size_t w = position < kExcerptLead ? 0 : position - kExcerptLead;
  // Pulls the window back so that it is always full. With 100 characters and position 90, 64
  // becomes 20: characters 20 to 99 are shown with only a leading ellipsis.
  w = std::min(w, n - kExcerptChars);
  std::string out;
  if (w > 0) out += kEllipsis;
  out += line.substr(starts[w], starts[w + kExcerptChars] - starts[w]);
  if (w + kExcerptChars < n) out += kEllipsis;
  return std::string(text::trim_white(out));
}

std::expected<void, AppError> carry_ai_data_through_edit(db::Connection& conn,
                                                         std::int64_t chapter_id,
                                                         std::string_view old_text,
                                                         const NameReplacement& replacement) {
  auto baseline = db::query_one(
      conn, "SELECT text_hash, source_text FROM ai_chapters WHERE chapter_id = ?1",
      [](const db::Statement& row) {
        return Baseline{row.text(0), row.optional_text(1)};
      },
      chapter_id);
  if (!baseline) return std::unexpected(baseline.error());
  if (!*baseline) return {};
  const Baseline& base = **baseline;
  // Without a stored text the analysis counts only for the text before the edit.
  const std::string_view analysed =
      base.source_text ? std::string_view(*base.source_text) : old_text;
  // A fingerprint that does not match means the stored offsets belong to some other text, so the
  // rows are left alone.
  if (text::text_fingerprint(analysed) != base.text_hash) return {};

  // Declared outside the branch because `r` may point to it for the rest of the function.
  NameReplacement moved;
  const NameReplacement* r = &replacement;
  if (analysed != old_text) {
    moved = positions_in_analysed(old_text, analysed, replacement);
    r = &moved;
  }
  auto renamed = apply_name_replacement(analysed, *r);
  if (!renamed || *renamed == analysed) return {};

  if (auto o = carry_observations(conn, chapter_id, analysed, *renamed, *r); !o) return o;
  if (auto c = carry_candidate_sources(conn, chapter_id, analysed, *r); !c) return c;
  // Hash and text are written together so the next edit passes the fingerprint test. The text is
  // the analysed one with the name replaced, which may still differ from the chapter's current
  // text.
  if (auto b = db::execute(conn,
                           "UPDATE ai_chapters SET text_hash = ?1, source_text = ?2 WHERE "
                           "chapter_id = ?3",
                           text::text_fingerprint(*renamed), *renamed, chapter_id);
      !b)
    return b;
  return mark_ai_changes_dirty(conn);
}

std::expected<void, AppError> carry_chapter_structure_through_edit(
    db::Connection& conn, std::int64_t chapter_id, std::string_view old_text,
    std::string_view new_text, const std::optional<NameReplacement>& replacement) {
  auto stored = st::read_chapter_stages(conn, chapter_id);
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return {};
  const st::StoredStages& row = **stored;
  // Stored offsets refer to the row's own source text and are first moved onto the text before the
  // edit. If that fails, the row stays as it is.
  auto stages = st::reanchor_stages(row.source_text, old_text, row.stages_json, true);
  if (!stages) return {};
  const bool manual_mood = std::ranges::any_of(*stages, [](const st::ChapterStage& s) {
    return std::ranges::any_of(s.moods,
                               [](const st::ChapterMoodSpan& m) { return m.manual == true; });
  });
  // Only a structure with manual work in it, in the stages or in a mood span, is carried.
  if (!row.manual && !manual_mood) return {};

  std::optional<std::vector<st::ChapterStage>> carried;
  // `*stages` is copied into the call, so the fallback below still starts from unmoved stages.
  if (replacement) carried = stages_through_rename(old_text, new_text, *stages, *replacement);
  if (!carried) {
    carried = st::carry_stages_through_delta(st::normalize_newlines(old_text),
                                             st::normalize_newlines(new_text), *stages, true);
    if (!carried) return {};
  }
  auto json = st::serialize_chapter_stages(*carried);
  if (!json) return std::unexpected(AppError::ai(json.error()));
  // The text and the offsets that refer to it change in one statement, and the version rises only
  // when a row is really rewritten.
  auto written = db::execute(conn,
                             "UPDATE ai_chapter_structures SET source_text = ?1, stages = ?2, "
                             "edit_version = edit_version + 1 WHERE chapter_id = ?3",
                             new_text, *json, chapter_id);
  if (!written) return written;
  return {};
}

}  // namespace quillstead::lore
