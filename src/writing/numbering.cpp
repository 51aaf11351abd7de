/*
 * Renumbers the chapter titles of one draft in two steps. Planning only reads: it walks the
 * draft's chapters in order, finds the number in a title and lists the titles whose number does
 * not fit the chapter's place, with their text before and after. Applying takes such a list back,
 * checks it against the database and writes it, or with `undo` restores the earlier titles.
 */
#include "writing/numbering.h"

#include <array>

#include "chapters/catalogue.h"
#include "script/text_helpers.h"
#include "work/legacy/conversions.h"

namespace quillstead::writing {

namespace {

enum class NumeralKind { Ascii, Fullwidth, Chinese };

// Everyday and formal numerals with their units. Only membership is tested; no value is computed,
// so the order of the characters does not matter.
constexpr std::array<char32_t, 29> kNumeralChars = {
    U'零', U'〇', U'一', U'二', U'两', U'三', U'四', U'五', U'六', U'七',
    U'八', U'九', U'十', U'百', U'千', U'万', U'亿', U'壹', U'贰', U'叁',
    U'肆', U'伍', U'陆', U'柒', U'捌', U'玖', U'拾', U'佰', U'仟'};

std::optional<NumeralKind> numeral_kind(char32_t cp) {
  if (cp >= U'0' && cp <= U'9') return NumeralKind::Ascii;
  if (cp >= U'\uFF10' && cp <= U'\uFF19') return NumeralKind::Fullwidth;
  for (const char32_t c : kNumeralChars)
    if (c == cp) return NumeralKind::Chinese;
  return std::nullopt;
}

// The one kind shared by every character, or Chinese for any mix: a mixed
// part such as "1二" is rewritten in the one form that reads for all of it.
NumeralKind part_kind(std::string_view part) {
  std::optional<NumeralKind> kind;
  for (std::size_t pos = 0; pos < part.size();) {
    const auto k = numeral_kind(text::decode_utf8(part, pos));
    if (!k || (kind && *kind != *k)) return NumeralKind::Chinese;
    kind = k;
  }
  // An empty part has no kind and counts as Chinese.
  return kind.value_or(NumeralKind::Chinese);
}

std::string to_fullwidth(std::string_view ascii_digits) {
  std::string out;
  for (const char c : ascii_digits)
    text::append_utf8(out, U'\uFF10' + static_cast<char32_t>(c - '0'));
  return out;
}

}  // namespace

// Byte range of the number between 第 and the first unit after it, without the blanks around it.
// With unit 章, "第 12 章 雨夜" gives bytes 4 to 6, so a replacement leaves both spaces alone. A part
// with any other character in it gives nothing.
std::optional<text::ByteRange> parse_title_number(std::string_view title, std::string_view unit) {
  constexpr std::string_view kDi = "第";
  const std::string_view rest = text::trim_white(title);
  // Trimming the end as well is harmless: the unit must follow the number.
  const std::size_t di_at = static_cast<std::size_t>(rest.data() - title.data());
  if (unit.empty() || !rest.starts_with(kDi)) return std::nullopt;
  const std::size_t body = di_at + kDi.size();
  const std::size_t unit_at = title.find(unit, body);
  if (unit_at == std::string_view::npos) return std::nullopt;
  const std::string_view between = title.substr(body, unit_at - body);
  const std::string_view part = text::trim_white(between);
  if (part.empty()) return std::nullopt;
  for (std::size_t pos = 0; pos < part.size();)
    if (!numeral_kind(text::decode_utf8(part, pos))) return std::nullopt;
  const std::size_t start = body + static_cast<std::size_t>(part.data() - between.data());
  return text::ByteRange{{start}, {start + part.size()}};
}

std::string replacement_number(std::string_view old_part, std::uint32_t position) {
  const std::string digits = std::to_string(position);
  switch (part_kind(old_part)) {
    case NumeralKind::Ascii: {
      // Padding stays only where the old number began with zero and the new one is shorter: "007"
      // at position 12 becomes "012", while "09" at position 10 becomes "10".
      if (!old_part.starts_with('0') || digits.size() >= old_part.size()) return digits;
      return std::string(old_part.size() - digits.size(), '0') + digits;
    }
    case NumeralKind::Fullwidth: {
      // Every fullwidth digit is three bytes, so the width in characters is
      // the byte length over three.
      const std::size_t width = old_part.size() / 3;
      if (!old_part.starts_with("０") || digits.size() >= width) return to_fullwidth(digits);
      return to_fullwidth(std::string(width - digits.size(), '0') + digits);
    }
    case NumeralKind::Chinese:
      break;
  }
  return script::chinese_numeral(position);
}

std::expected<std::vector<TitleChange>, AppError> plan_chapter_numbering(db::Connection& conn,
                                                                         std::int64_t draft_id) {
  auto is_script = chapters::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());
  const std::string_view unit = *is_script ? kScriptUnit : kNovelUnit;
  auto ids = chapters::draft_chapter_ids(conn, draft_id);
  if (!ids) return std::unexpected(ids.error());
  std::vector<TitleChange> changes;
  std::uint32_t position = 0;
  for (const std::int64_t id : *ids) {
    auto live_title =
        db::query_value<std::string>(conn, "SELECT title FROM live_chapters WHERE id=?1", id);
    if (!live_title) return std::unexpected(live_title.error());
    if (!*live_title) continue;  // no longer live: it holds no position
    std::string title = std::move(**live_title);
    // Counted before the title is parsed, so a chapter without a number still takes a place: after
    // "第1章" and "序", the third chapter is number 3.
    ++position;
    const auto range = parse_title_number(title, unit);
    if (!range) continue;
    const std::size_t start = range->start.value;
    const std::size_t length = range->end.value - start;
    const std::string_view old_part = std::string_view(title).substr(start, length);
    std::string number = replacement_number(old_part, position);
    if (number == old_part) continue;
    std::string after = title;
    after.replace(start, length, number);
    // old_part points into title, so it must not be read once title has been moved into the list.
    changes.push_back({id, std::move(title), std::move(after)});
  }
  return changes;
}

std::expected<void, AppError> apply_chapter_numbering(db::Connection& conn, std::int64_t draft_id,
                                                      const std::vector<TitleChange>& changes,
                                                      bool undo) {
  // The checks and the writes share this transaction, and an error on the way returns before the
  // commit.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto is_script = chapters::draft_is_script(conn, draft_id);
  if (!is_script) return std::unexpected(is_script.error());

  // Every element is checked before the first title is written.
  if (!undo) {
    auto fresh = plan_chapter_numbering(conn, draft_id);
    if (!fresh) return std::unexpected(fresh.error());
    // The whole list must equal a fresh plan, so a chapter added, moved or retitled since then
    // refuses it wherever that alters the plan.
    if (*fresh != changes) return std::unexpected(AppError::lore(std::string(kStaleNumbering)));
  } else {
    for (const auto& change : changes) {
      auto title = db::query_value<std::string>(
          conn, "SELECT title FROM live_chapters WHERE id=?1 AND draft_id=?2", change.chapter_id,
          draft_id);
      if (!title) return std::unexpected(title.error());
      // A chapter that is gone yields no title, which also differs, so one lost or since renamed
      // chapter refuses the entire undo. Chapters outside the list are not looked at.
      if (*title != change.after)
        return std::unexpected(AppError::lore(std::string(kUndoNumberingFailed)));
    }
  }

  if (*is_script) {
    // Episodes go through the retitle that keeps a conversion's undo record
    // recognising them.
    for (const auto& change : changes) {
      const std::string& title = undo ? change.before : change.after;
      if (auto r = work::legacy::retitle_episode_chapters(conn, change.chapter_id, title); !r)
        return r;
    }
  } else if (!changes.empty()) {
    for (const auto& change : changes) {
      // The id alone is enough here: a fresh plan takes its ids from this draft, and the undo
      // check has matched draft_id.
      if (auto r = db::execute(conn, "UPDATE chapters SET title=?2 WHERE id=?1", change.chapter_id,
                               undo ? change.before : change.after);
          !r)
        return std::unexpected(r.error());
    }
  }
  if (auto r = tx->commit(); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace quillstead::writing
