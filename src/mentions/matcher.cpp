#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "mentions/mentions.h"
#include "text/utf8.h"

namespace quillstead::mentions {

MentionMatcher::MentionMatcher(std::vector<Pattern> patterns,
                               const std::vector<std::string>& texts) {
  if (patterns.empty()) return;
  compiled_ =
      std::make_shared<const Compiled>(Compiled{std::move(patterns), text::AhoCorasick(texts)});
}

const std::vector<MentionMatcher::Pattern>& MentionMatcher::patterns() const {
  static const std::vector<Pattern> none;
  return compiled_ ? compiled_->patterns : none;
}

std::expected<std::vector<MentionEntity>, AppError> load_mention_entities(db::Connection& conn) {
  std::vector<MentionEntity> entities;
  std::unordered_map<std::int64_t, std::size_t> index;
  if (auto r = db::for_each_row(
          conn, "SELECT id, name FROM entities WHERE deleted_at IS NULL ORDER BY id",
          [&](const db::Statement& row) {
            index[row.int64(0)] = entities.size();
            entities.push_back({{row.text(1)}, {}, row.int64(0)});
          });
      !r)
    return std::unexpected(r.error());
  const auto append = [&](std::string_view sql, bool exclude) {
    return db::for_each_row(conn, sql, [&](const db::Statement& row) {
      const auto it = index.find(row.int64(0));
      if (it == index.end()) return;
      auto& entity = entities[it->second];
      (exclude ? entity.excludes : entity.names).push_back(row.text(1));
    });
  };
  if (auto r = append("SELECT entity_id, alias FROM entity_aliases ORDER BY rowid", false); !r)
    return std::unexpected(r.error());
  if (auto r = append("SELECT entity_id, text FROM entity_excludes ORDER BY rowid", true); !r)
    return std::unexpected(r.error());
  return entities;
}

MentionMatcher build_mention_matcher(const std::vector<MentionEntity>& entities) {
  std::vector<MentionMatcher::Pattern> patterns;
  std::vector<std::string> texts;
  for (const auto& entity : entities) {
    for (const auto& name : entity.names) {
      if (text::char_count(name) < 2) continue;
      patterns.push_back({entity.entity_id, false});
      texts.push_back(name);
    }
    for (const auto& phrase : entity.excludes) {
      if (phrase.empty()) continue;
      patterns.push_back({entity.entity_id, true});
      texts.push_back(phrase);
    }
  }
  return MentionMatcher(std::move(patterns), texts);
}

std::expected<std::shared_ptr<const MentionMatcher>, AppError> current_mention_matcher(
    db::Connection& conn) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(entities.error());
  // Keyed by the cards themselves, so any book and any connection may share
  // it and no change to a card can slip past.
  static std::mutex mutex;
  static std::vector<MentionEntity> built_from;
  static std::shared_ptr<const MentionMatcher> built;
  std::lock_guard lock(mutex);
  if (!built || built_from != *entities) {
    built = std::make_shared<const MentionMatcher>(build_mention_matcher(*entities));
    built_from = std::move(*entities);
  }
  return built;
}

namespace {

// Whether an exclude hit of the hit's own entity covers it, bounds inclusive.
// `excludes` is sorted by entity and start; `reach[i]` is the furthest end
// among the excludes of that entity up to i, so one search answers it.
class ExcludeCover {
 public:
  explicit ExcludeCover(std::vector<MentionHit> excludes) : excludes_(std::move(excludes)) {
    std::ranges::sort(excludes_, [](const MentionHit& a, const MentionHit& b) {
      return a.entity_id != b.entity_id ? a.entity_id < b.entity_id : a.start < b.start;
    });
    reach_.reserve(excludes_.size());
    for (std::size_t i = 0; i < excludes_.size(); ++i) {
      const bool same = i > 0 && excludes_[i - 1].entity_id == excludes_[i].entity_id;
      reach_.push_back(same ? std::max(reach_.back(), excludes_[i].end) : excludes_[i].end);
    }
  }
  bool covers(const MentionHit& hit) const {
    // The last exclude of this entity that starts at or before the hit.
    const auto after =
        std::ranges::upper_bound(excludes_, hit, [](const MentionHit& a, const MentionHit& b) {
          return a.entity_id != b.entity_id ? a.entity_id < b.entity_id : a.start < b.start;
        });
    if (after == excludes_.begin()) return false;
    const auto i = static_cast<std::size_t>(after - excludes_.begin()) - 1;
    return excludes_[i].entity_id == hit.entity_id && reach_[i] >= hit.end;
  }

 private:
  std::vector<MentionHit> excludes_;
  std::vector<std::size_t> reach_;
};

// How many bytes of `x` have their high bit set, when no other bit is.
std::size_t high_bits(std::uint64_t x) {
  return static_cast<std::size_t>(((x >> 7) * 0x0101010101010101ULL) >> 56);
}

// Characters in `bytes`, and with `pairs` those of four bytes once more
// (a surrogate pair in UTF-16). Every text byte before the last hit passes
// here, so sixteen at a time where the processor has the registers for it.
std::size_t count_units(std::string_view bytes, bool pairs) {
  std::size_t units = 0;
  std::size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // As signed bytes, 10xxxxxx (a continuation) lies below -64 and 1111xxxx
  // (the lead of four bytes) from -16 to -1. Each lane counts up by one per
  // such byte, at most 255 rounds before the lanes are summed.
  const __m128i continuation = _mm_set1_epi8(-64);
  const __m128i four_lead = _mm_set1_epi8(-17);
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= bytes.size()) {
    const std::size_t rounds = std::min<std::size_t>((bytes.size() - i) / 16, 255);
    __m128i skipped = zero;
    __m128i doubled = zero;
    for (std::size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
      skipped = _mm_sub_epi8(skipped, _mm_cmplt_epi8(v, continuation));
      if (pairs)
        doubled = _mm_sub_epi8(
            doubled, _mm_and_si128(_mm_cmpgt_epi8(v, four_lead), _mm_cmplt_epi8(v, zero)));
    }
    const auto lanes = [&](__m128i counts) {
      const __m128i sums = _mm_sad_epu8(counts, zero);
      return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    units += 16 * rounds - lanes(skipped) + (pairs ? lanes(doubled) : 0);
  }
#endif
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, bytes.data() + i, 8);
    // 10xxxxxx continues a character; 1111xxxx leads one of four bytes.
    units += 8 - high_bits(x & ~(x << 1) & kHigh);
    if (pairs) units += high_bits(x & (x << 1) & (x << 2) & (x << 3) & kHigh);
  }
  for (; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) units += pairs && b >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Rewrites byte offsets of ascending, non-overlapping hits into characters,
// or UTF-16 code units with `pairs`, in one forward walk that stops at the
// last hit.
void convert_offsets(std::string_view text, std::vector<MentionHit>& hits, bool pairs) {
  std::size_t byte = 0;
  std::size_t units = 0;
  const auto at = [&](std::size_t target) {
    units += count_units(text.substr(byte, target - byte), pairs);
    byte = target;
    return units;
  };
  for (auto& h : hits) {
    h.start = at(h.start);
    h.end = at(h.end);
  }
}

}  // namespace

namespace {

void match_core_into(const MentionMatcher& matcher, std::string_view text,
                     std::vector<MentionHit>& names) {
  names.clear();
  const auto* automaton = matcher.automaton();
  if (!automaton) return;
  const auto& patterns = matcher.patterns();
  std::vector<MentionHit> excludes;
  automaton->find_all(text, [&](std::size_t p, std::size_t start, std::size_t end) {
    const auto& pattern = patterns[p];
    (pattern.exclude ? excludes : names).push_back({pattern.entity_id, start, end});
  });
  if (!excludes.empty()) {
    const ExcludeCover cover(std::move(excludes));
    std::erase_if(names, [&](const MentionHit& h) { return cover.covers(h); });
  }
  // Hits that tie on every key are equal, so no order among them is needed
  // (and no buffer for keeping one).
  const auto before = [](const MentionHit& a, const MentionHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end - a.start != b.end - b.start) return a.end - a.start > b.end - b.start;
    return a.entity_id < b.entity_id;
  };
  // The automaton gives them by end, which is start order but for a few
  // neighbours (a name inside a longer alias): each moves back a step or two.
  // Names nested deeper than that are left to a full sort.
  std::size_t moves = 0;
  const std::size_t most_moves = 8 * names.size();
  for (std::size_t i = 1; i < names.size() && moves <= most_moves; ++i) {
    const MentionHit h = names[i];
    std::size_t j = i;
    for (; j > 0 && before(h, names[j - 1]); --j) names[j] = names[j - 1];
    names[j] = h;
    moves += i - j;
  }
  if (moves > most_moves) std::ranges::sort(names, before);
  std::size_t kept = 0;
  std::size_t bound = 0;
  for (const auto& h : names) {
    if (h.start < bound) continue;
    names[kept++] = h;
    bound = h.end;
  }
  names.resize(kept);
}

}  // namespace

std::vector<MentionHit> match_mentions_core(const MentionMatcher& matcher, std::string_view text) {
  std::vector<MentionHit> hits;
  match_core_into(matcher, text, hits);
  return hits;
}

void match_mentions_into(const MentionMatcher& matcher, std::string_view text,
                         std::vector<MentionHit>& hits) {
  match_core_into(matcher, text, hits);
  convert_offsets(text, hits, false);
}

std::vector<MentionHit> match_mentions(const MentionMatcher& matcher, std::string_view text) {
  auto hits = match_mentions_core(matcher, text);
  convert_offsets(text, hits, false);
  return hits;
}

std::expected<std::vector<MentionHit>, AppError> match_mentions_utf16(db::Connection& conn,
                                                                      std::string_view text) {
  auto entities = load_mention_entities(conn);
  if (!entities) return std::unexpected(std::move(entities.error()));
  auto hits = match_mentions_core(build_mention_matcher(*entities), text);
  // Four-byte sequences are the characters beyond the BMP: a surrogate pair.
  convert_offsets(text, hits, true);
  return hits;
}

std::expected<std::vector<std::int64_t>, AppError> rank_mentioned_entities(db::Connection& conn,
                                                                           std::string_view text) {
  // Only counts matter here, so the hits stay in bytes; the matcher is the
  // one the live cards give now.
  auto matcher = current_mention_matcher(conn);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  std::unordered_map<std::int64_t, std::size_t> counts;
  for (const auto& hit : match_mentions_core(**matcher, text)) ++counts[hit.entity_id];
  std::vector<std::pair<std::int64_t, std::size_t>> ranked(counts.begin(), counts.end());
  std::ranges::sort(ranked, [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::int64_t> ids;
  ids.reserve(ranked.size());
  for (const auto& [id, count] : ranked) ids.push_back(id);
  return ids;
}

}  // namespace quillstead::mentions
