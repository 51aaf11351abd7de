/*
 * Takes the model's answer about which chapters belong to which arcs and applies it to the
 * database. The text is first parsed into ranges of row numbers, then the ranges are checked and
 * spread into one optional title pair per row, all before a transaction begins.
 * accept_arc_answer() then walks the rows and compares each chapter and its arcs with what they
 * were when the batch was built. A chapter that has changed since is skipped; for the others the
 * answer is recorded, and a named arc is either assigned or stored as a proposal.
 */
#include "arc_stage/answer.h"

#include <optional>
#include <utility>

#include "analysis/change_status.h"
#include "arcs/arc_edit.h"
#include "arcs/arc_lookup.h"
#include "arcs/arc_tree.h"
#include "chapters/catalogue.h"
#include "json/args.h"
#include "json/parse.h"
#include "results/analysed_chapter.h"
#include "text/utf8.h"

namespace quillstead::arcs::stage {

namespace {

constexpr std::string_view kBadRangeText = "篇章名称或章节范围不对";
constexpr std::string_view kTooDeepText = "篇章回答超过两层";

using Expected = std::expected<RawRange, std::string>;

// Answers the error text, or nothing on success, and writes out only on success. The key goes into
// the text so that the message names the field at fault.
std::optional<std::string> read_count(const json::Json& v, std::string_view key,
                                      std::uint64_t& out) {
  auto n = json::strict_integer<std::uint64_t>(v);
  if (!n) return "`" + std::string(key) + "`: " + json::unexpected_value_text(v, "u64", false);
  out = *n;
  return std::nullopt;
}

// Declared ahead because read_range() and read_ranges() call each other: a range may hold parts,
// which are ranges too. The readers set no limit on that nesting; assign_rows() refuses what is
// too deep.
Expected read_range(const json::Json& v);

std::expected<std::vector<RawRange>, std::string> read_ranges(const json::Json& v,
                                                              std::string_view key) {
  if (!v.is_array())
    return std::unexpected("`" + std::string(key) +
                           "`: " + json::unexpected_value_text(v, "a sequence", false));
  std::vector<RawRange> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    auto range = read_range(element);
    if (!range) return std::unexpected(std::move(range.error()));
    out.push_back(std::move(*range));
  }
  return out;
}

// The values of one range by position: title, from, to and optional parts.
Expected read_range_values(const json::Json* title, const json::Json* from, const json::Json* to,
                           const json::Json* parts) {
  RawRange out;
  if (!title->is_string())
    return std::unexpected("`title`: " + json::unexpected_value_text(*title, "a string", false));
  out.title = title->get<std::string>();
  if (auto problem = read_count(*from, "from", out.from)) return std::unexpected(*problem);
  if (auto problem = read_count(*to, "to", out.to)) return std::unexpected(*problem);
  // A null pointer means that the parts were left out, which gives an empty list. A parts value
  // that is present but null is not the same: read_ranges() refuses it, as it is not an array.
  if (parts) {
    auto nested = read_ranges(*parts, "parts");
    if (!nested) return std::unexpected(std::move(nested.error()));
    out.parts = std::move(*nested);
  }
  return out;
}

// Accepts a range as an array in the order title, from, to, parts, or as an object with those
// keys. Both forms end in read_range_values(), so they obey the same type checks. Other keys of an
// object are ignored.
Expected read_range(const json::Json& v) {
  if (v.is_array()) {
    if (v.size() != 3 && v.size() != 4)
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected a range with 3 or 4 elements");
    return read_range_values(&v[0], &v[1], &v[2], v.size() == 4 ? &v[3] : nullptr);
  }
  if (!v.is_object()) return std::unexpected(json::unexpected_value_text(v, "a range", false));
  const json::Json* values[4] = {};
  constexpr std::string_view keys[4] = {"title", "from", "to", "parts"};
  for (std::size_t i = 0; i < 4; ++i)
    if (auto it = v.find(keys[i]); it != v.end()) values[i] = &*it;
  for (std::size_t i = 0; i < 3; ++i)
    if (!values[i]) return std::unexpected("missing field `" + std::string(keys[i]) + "`");
  return read_range_values(values[0], values[1], values[2], values[3]);
}

// Looks for the code points 0 to 1F and 7F to 9F in hexadecimal. decode_utf8() moves pos on, which
// is why the loop has no step of its own.
bool has_control_character(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = text::decode_utf8(text, pos);
    if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

using Assignment = std::optional<TitlePair>;

// The answer's ranges laid over the batch's rows; nothing is read or written.
std::expected<std::vector<Assignment>, AppError> assign_rows(const RawArcs& arcs,
                                                             std::size_t rows) {
  // Rows count from 1 in the answer and from 0 here. With 10 rows, an arc 1 to 4 with a part 2 to
  // 3 and then an arc 6 to 10, rows 1 and 4 get only the arc title, rows 2 and 3 get both titles,
  // and row 5 stays empty. Gaps are allowed; overlaps and ranges out of order are not, because
  // lower holds the last row already taken.
  std::vector<Assignment> out(rows);
  std::uint64_t lower = 0;
  for (const auto& range : arcs.arcs) {
    auto top = check_arc_range(range, lower, rows);
    if (!top) return std::unexpected(std::move(top.error()));
    for (auto row = range.from; row <= range.to; ++row) out[row - 1] = TitlePair{*top, {}};
    // The bound is exclusive, so one less than the arc's first row lets a part start on that row.
    // It cannot wrap below zero, since check_arc_range() has made sure that from is at least 1.
    std::uint64_t part_lower = range.from - 1;
    for (const auto& part : range.parts) {
      auto sub = check_arc_range(part, part_lower, range.to);
      if (!sub) return std::unexpected(std::move(sub.error()));
      if (!part.parts.empty()) return std::unexpected(AppError::ai(std::string(kTooDeepText)));
      // Overwrites the arc-only pair set above, so the arc's own loop has to run first.
      for (auto row = part.from; row <= part.to; ++row) out[row - 1] = TitlePair{*top, *sub};
      part_lower = part.to;
    }
    lower = range.to;
  }
  return out;
}

// Two missing pairs count as the same, one missing pair as a difference.
bool same_titles(const TitlePair* a, const TitlePair* b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

// Titles that named no arc at build time pass whatever they name now. If they did name one, they
// must still lead to the same id; an arc that is gone counts as a change.
bool same_arc(std::optional<std::int64_t> at_build, std::optional<std::int64_t> now) {
  return !at_build || at_build == now;
}

}  // namespace

// Accepts an object with the key arcs or an array holding just that list. An empty list is valid:
// no row is then named, yet accept_arc_answer() still records the chapters that are unchanged.
std::expected<RawArcs, std::string> read_raw_arcs(std::string_view answer) {
  auto parsed = json::parse_strict(text::trim_white(answer));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const json::Json& v = *parsed;
  const json::Json* arcs = nullptr;
  if (v.is_array()) {
    if (v.size() != 1)
      return std::unexpected("invalid length " + std::to_string(v.size()) +
                             ", expected an answer with 1 element");
    arcs = &v[0];
  } else if (v.is_object()) {
    auto it = v.find("arcs");
    if (it == v.end()) return std::unexpected("missing field `arcs`");
    arcs = &*it;
  } else {
    return std::unexpected(json::unexpected_value_text(v, "an answer object", false));
  }
  auto ranges = read_ranges(*arcs, "arcs");
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  return RawArcs{std::move(*ranges)};
}

// Checks a range against an exclusive lower and an inclusive upper bound and answers its cleaned
// title. With lower 4 and upper 10, a range 5 to 5 passes and 4 to 6 fails. An overlong title is
// cut to kArcTitleChars, not refused, so callers must use the answered title and not range.title.
std::expected<std::string, AppError> check_arc_range(const RawRange& range, std::uint64_t lower,
                                                     std::uint64_t upper) {
  auto title = text::trim_white(range.title);
  if (!(lower < range.from && range.from <= range.to && range.to <= upper) ||
      text::is_blank(title) || has_control_character(title))
    return std::unexpected(AppError::ai(std::string(kBadRangeText)));
  return std::string(char_slice(title, 0, kArcTitleChars));
}

db::Result<bool> arc_excerpt_still_current(db::Connection& conn, std::int64_t chapter_id,
                                           const ArcExcerpt& excerpt) {
  // IS is used for the arc because it treats two NULLs as equal, where = would not; a chapter
  // without an arc could otherwise never match. Both the stored arc and the result of the live-arc
  // subquery must equal the arc at build time, and an arc set by the author rules the chapter out.
  static const std::string sql =
      "SELECT 1 FROM chapters c WHERE c.id = ?1 AND c.deleted_at IS NULL AND c.draft_id = 1 "
      "AND c.arc_by_author = 0 AND c.arc_id IS ?2 AND " +
      chapters::live_arc_subquery("c") + " IS ?2";
  auto there = db::exists(conn, sql, chapter_id, excerpt.arc_at_build);
  if (!there) return std::unexpected(std::move(there.error()));
  if (!*there) return false;
  auto state = ai::results::load_chapter_with_ignore(conn, chapter_id, excerpt.source_text,
                                                     excerpt.ignore_generation, false);
  if (!state) return std::unexpected(std::move(state.error()));
  return *state == 0;
}

db::Result<void> write_chapter_arc_row(db::Connection& conn, std::int64_t chapter_id,
                                       const ArcExcerpt& excerpt) {
  // The upsert replaces the source text and ignore generation of an existing row, so a chapter can
  // be answered again. The function opens no transaction; accept_arc_answer() calls it within its
  // own, together with the arc change it belongs to.
  auto stored = db::execute(conn,
                            "INSERT INTO ai_chapter_arcs (chapter_id, source_text, "
                            "ignore_generation) VALUES (?1, ?2, ?3) ON CONFLICT(chapter_id) DO "
                            "UPDATE SET source_text = excluded.source_text, "
                            "ignore_generation = excluded.ignore_generation",
                            chapter_id, excerpt.source_text.str(), excerpt.ignore_generation);
  if (!stored) return stored;
  auto dropped = db::execute(
      conn, "DELETE FROM ai_chapter_part_retries WHERE chapter_id = ?1 AND part = 'arcs'",
      chapter_id);
  if (!dropped) return dropped;
  auto status = ai::refresh_change_status(conn, chapter_id);
  if (!status) return std::unexpected(std::move(status.error()));
  return {};
}

std::expected<ArcAnswerCounts, AppError> accept_arc_answer(db::Connection& conn,
                                                           std::string_view answer,
                                                           const ArcBatch& batch) {
  // Parsing and range checks come before the transaction, so a malformed answer is turned down as
  // a whole without touching the database.
  auto raw = read_raw_arcs(answer);
  if (!raw) return std::unexpected(AppError::ai("篇章回答不是要的 JSON：" + raw.error()));
  auto rows = assign_rows(*raw, batch.row_chapters.size());
  if (!rows) return std::unexpected(std::move(rows.error()));

  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto tree = load_arc_tree(conn);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const ArcLookup current = build_arc_lookup(*tree);
  const ArcLookup empty;
  const ArcLookup& at_build = batch.lookup ? *batch.lookup : empty;
  // A copy, so whatever ensure_arc_by_titles() adds for new arcs stays out of current, which goes
  // on describing the tree as loaded at the start.
  ArcTitleCache cache = current.by_titles;

  ArcAnswerCounts counts;
  for (std::size_t i = 0; i < batch.row_chapters.size(); ++i) {
    const std::int64_t chapter = batch.row_chapters[i];
    auto found = batch.excerpts.find(chapter);
    if (found == batch.excerpts.end()) continue;
    const ArcExcerpt& excerpt = found->second;
    auto still = arc_excerpt_still_current(conn, chapter, excerpt);
    if (!still) return std::unexpected(std::move(still.error()));
    // A skipped chapter gets no arc row either, so nothing marks it as answered by this batch.
    if (!*still) continue;
    const TitlePair* build_titles = nullptr;
    const TitlePair* now_titles = nullptr;
    if (excerpt.arc_at_build) {
      build_titles = at_build.titles_of(*excerpt.arc_at_build);
      now_titles = current.titles_of(*excerpt.arc_at_build);
      // The arc kept its id but was renamed, or its titles are found on one side only, so the
      // answer was given for a different picture.
      if (!same_titles(build_titles, now_titles)) continue;
    }
    if (const Assignment& named = (*rows)[i]) {
      // The names must still mean the arcs they meant when the model read them.
      TitlePair top_only{named->first, {}};
      // The arc alone is checked as well as the full pair: a part that did not exist at build time
      // passes the first test, and only the second notices that its arc's title now leads
      // elsewhere.
      if (!same_arc(at_build.arc_of(*named), current.arc_of(*named)) ||
          !same_arc(at_build.arc_of(top_only), current.arc_of(top_only)))
        continue;
      // Must run before the insert below, or it could mark the new proposal as superseded too.
      auto superseded = db::execute(conn,
                                    "UPDATE arc_proposals SET superseded = 1 WHERE chapter_id = "
                                    "?1 AND status = 'pending' AND superseded = 0",
                                    chapter);
      if (!superseded) return std::unexpected(std::move(superseded.error()));
      if (excerpt.arc_at_build) {
        // A chapter that had an arc is never moved here. If the answer names the arc it already
        // has, no proposal is made and neither count goes up.
        if (!now_titles || *now_titles != *named) {
          auto proposed =
              db::execute(conn,
                          "INSERT INTO arc_proposals (chapter_id, from_arc, top_title, sub_title, "
                          "source_text) VALUES (?1, ?2, ?3, ?4, ?5)",
                          chapter, *excerpt.arc_at_build, named->first, named->second,
                          excerpt.source_text.str());
          if (!proposed) return std::unexpected(std::move(proposed.error()));
          ++counts.proposed;
        }
      } else {
        auto target = ensure_arc_by_titles(cache, conn, named->first, named->second);
        if (!target) return std::unexpected(std::move(target.error()));
        auto placed =
            db::execute(conn, "UPDATE chapters SET arc_id = ?2 WHERE id = ?1 AND draft_id = 1",
                        chapter, *target);
        if (!placed) return std::unexpected(std::move(placed.error()));
        ++counts.placed;
      }
    }
    // Also reached by rows the answer left unnamed, so that these count as answered with no arc
    // change.
    auto recorded = write_chapter_arc_row(conn, chapter, excerpt);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
  }
  // Every error return above leaves before this point, so the rows handled until then are not
  // committed.
  auto committed = tx->commit();
  if (!committed) return std::unexpected(std::move(committed.error()));
  return counts;
}

}  // namespace quillstead::arcs::stage
