/*
 * Tests whether a phrase stands alone in a text, grades a relation label by itself, and indexes a
 * chapter list by id. The label lookup normalises its input and then compares it whole with a
 * fixed table, so a longer label that merely contains a listed word gets no grade. No state is
 * kept between calls.
 */
#include "relations/storage/scan_support.h"

#include <array>

#include "relations/labels.h"

namespace quillstead::relations {
namespace {

// Bytes of a multi-byte UTF-8 character fall outside these ranges whether char is signed or not,
// so a Chinese character next to a match counts as a boundary.
bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct GradeWords {
  Affinity grade;
  std::array<std::string_view, 6> words;
};

// In normalised form; a label must be one of them exactly.
constexpr std::array<GradeWords, 5> kGradeWords{{
    {Affinity::Hostile, {"反目成仇", "敌对", "仇敌", "敌视", "决裂", "绝交"}},
    {Affinity::Strained, {"互不服气", "不信任", "紧张", "戒备", "疏远", "怀疑"}},
    {Affinity::Neutral, {"暂时停战", "缓和", "停战", "和解", "", ""}},
    {Affinity::Friendly, {"彼此信任", "结为盟友", "信任", "同盟", "结盟", "盟友"}},
    {Affinity::Close, {"素来亲近", "亲近", "亲密", "挚友", "恋人", "知己"}},
}};

}  // namespace

bool contains_bounded(std::string_view text, std::string_view needle) {
  // Must come before front() and back(), which are undefined on an empty view.
  if (needle.empty()) return true;
  const bool first = ascii_alnum(needle.front());
  const bool last = ascii_alnum(needle.back());
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + needle.size();
    const bool start_ok = !first || at == 0 || !ascii_alnum(text[at - 1]);
    const bool end_ok = !last || end == text.size() || !ascii_alnum(text[end]);
    if (start_ok && end_ok) return true;
    from = end;
  }
}

std::optional<Affinity> label_affinity_grade(std::string_view label) {
  const std::string normal = normalize_relation_label(label);
  // The Neutral row is padded with empty strings, so an empty normalised label would otherwise be
  // graded Neutral.
  if (normal.empty()) return std::nullopt;
  for (const auto& row : kGradeWords) {
    for (const auto word : row.words) {
      if (word == normal) return row.grade;
    }
  }
  return std::nullopt;
}

std::unordered_map<std::int64_t, std::int64_t> chapter_ordinal_map(
    const std::vector<ChapterRef>& chapters) {
  std::unordered_map<std::int64_t, std::int64_t> out;
  out.reserve(chapters.size());
  // emplace keeps the first ordinal if an id is repeated.
  for (const auto& ch : chapters) out.emplace(ch.id, ch.ordinal);
  return out;
}

std::unordered_set<std::int64_t> ready_chapter_set(const std::vector<ChapterRef>& chapters) {
  std::unordered_set<std::int64_t> out;
  for (const auto& ch : chapters) {
    if (ch.status == ChapterStatus::Ready && !ch.ignored) out.insert(ch.id);
  }
  return out;
}

}  // namespace quillstead::relations
