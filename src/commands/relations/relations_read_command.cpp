#include "commands/relations/relations_read_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <expected>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/relations/relation_args.h"
#include "json/args.h"
#include "json/packed_numbers.h"
#include "json/writer_lists.h"
#include "relations/kept_state.h"
#include "relations/registries.h"
#include "relations/state.h"
#include "relations/state_json.h"
#include "relations/storage/scan_chapters.h"
#include "relations/words.h"
#include "session/book_access.h"
#include "text/hash.h"
#include "text/utf8.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// An unsigned decimal (a leading "+" allowed) that fits 64 bits.
std::optional<std::int64_t> aligned_count_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

void optional_id(json::TextWriter& w, std::string_view name, std::optional<std::int64_t> v) {
  w.key(name);
  if (v)
    w.integer(*v);
  else
    w.null();
}

void write_undated(json::TextWriter& w, const relations::UndatedRelation& u) {
  w.begin_object();
  if (u.fact_ordinal) {
    w.key("factOrdinal");
    w.integer(*u.fact_ordinal);
  }
  if (u.plan_ordinal) {
    w.key("planOrdinal");
    w.integer(*u.plan_ordinal);
  }
  if (u.affinity) {
    w.key("affinity");
    w.string(relations::word_of(*u.affinity));
  }
  w.key("from");
  relations::write_cast_entry(w, u.from);
  w.key("to");
  if (u.to)
    relations::write_cast_entry(w, *u.to);
  else
    w.null();
  w.key("label");
  w.string(u.label);
  w.end_object();
}

// One chapter's scan flags as a small number: the status in the two low bits.
int chapter_code(const relations::ChapterRef& c) {
  return static_cast<int>(c.status) | (c.has_content ? 4 : 0) | (c.rule_update ? 8 : 0) |
         (c.context_update ? 16 : 0) | (c.ignored ? 32 : 0);
}

// `values` as pairs [value, run length, …] of equal neighbours.
std::vector<std::int64_t> runs_of(const std::vector<std::int64_t>& values) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    out.push_back(values[i]);
    out.push_back(static_cast<std::int64_t>(j - i));
    i = j;
  }
  return out;
}

void write_runs(json::TextWriter& w, std::string_view name,
                const std::vector<std::int64_t>& values) {
  w.key(name);
  w.begin_array();
  for (const auto v : runs_of(values)) w.integer(v);
  w.end_array();
}

// Writes `values` as one text of a few bits a number, as json::pack_numbers packs them.
void packed_column(json::TextWriter& w, std::string_view name,
                   const std::vector<std::int64_t>& values) {
  w.key(name);
  w.string(json::pack_numbers(values));
}

// Writes `values` (each in 0 … bound - 1) as json::pack_bounded packs them.
void bounded_column(json::TextWriter& w, std::string_view name,
                    const std::vector<std::int64_t>& values, std::size_t bound) {
  w.key(name);
  w.string(json::pack_bounded(values, bound));
}

// The member "chapterColumns": the same chapters as "chapters", a column per
// field, so that a book of ten thousand chapters answers a fraction of the
// bytes. Ids and ordinals as differences from the one before; titles as they
// are. The map's read (`for_map`) leaves the titles out (relations_read_titles
// reads them by range) and writes the differences in runs as "idRuns" and
// "ordinalRuns": nearly all of them are 1. Volumes and arcs as indexes into
// their distinct values (-1: none) and the scan flags as a code, both in runs;
// the map's read packs the volumes' runs as packed_column writes them, a long
// book having a run for each of its many volumes.
void write_chapter_columns(json::TextWriter& w, const std::vector<relations::ChapterRef>& chapters,
                           bool for_map) {
  w.key("chapterColumns");
  w.begin_object();
  const auto deltas = [&](std::string_view name, std::string_view runs_name, auto field) {
    std::vector<std::int64_t> out;
    out.reserve(chapters.size());
    std::int64_t before = 0;
    for (const auto& c : chapters) {
      out.push_back(field(c) - before);
      before = field(c);
    }
    if (for_map) {
      write_runs(w, runs_name, out);
      return;
    }
    w.key(name);
    w.begin_array();
    for (auto v : out) w.integer(v);
    w.end_array();
  };
  deltas("ids", "idRuns", [](const relations::ChapterRef& c) { return c.id; });
  deltas("ordinals", "ordinalRuns", [](const relations::ChapterRef& c) { return c.ordinal; });
  if (!for_map) {
    w.key("titles");
    w.begin_array();
    for (const auto& c : chapters) w.string(c.title);
    w.end_array();
  }
  std::vector<std::string> volumes;
  std::vector<std::pair<std::int64_t, std::string>> arcs;
  std::vector<std::int64_t> volume_at, arc_at, codes;
  for (const auto& c : chapters) {
    std::int64_t v = -1, a = -1;
    if (c.volume_title) {
      auto it = std::find(volumes.begin(), volumes.end(), *c.volume_title);
      v = it - volumes.begin();
      if (it == volumes.end()) volumes.push_back(*c.volume_title);
    }
    if (c.arc_id) {
      const std::pair<std::int64_t, std::string> arc{*c.arc_id, c.arc_title.value_or("")};
      auto it = std::find(arcs.begin(), arcs.end(), arc);
      a = it - arcs.begin();
      if (it == arcs.end()) arcs.push_back(arc);
    }
    volume_at.push_back(v);
    arc_at.push_back(a);
    codes.push_back(chapter_code(c));
  }
  w.key("volumes");
  w.begin_array();
  for (const auto& v : volumes) w.string(v);
  w.end_array();
  if (for_map)
    packed_column(w, "volumeRuns", runs_of(volume_at));
  else
    write_runs(w, "volumeRuns", volume_at);
  w.key("arcs");
  w.begin_array();
  for (const auto& [id, title] : arcs) {
    w.begin_array();
    w.integer(id);
    w.string(title);
    w.end_array();
  }
  w.end_array();
  write_runs(w, "arcRuns", arc_at);
  write_runs(w, "flagRuns", codes);
  w.end_object();
}

// A pair's person's index in "people" when it is the same entry there.
std::optional<std::int64_t> listed_index(
    const relations::ResolvedPerson& p, const relations::RelationState& s,
    const std::unordered_map<std::string_view, std::size_t>& index_of) {
  if (auto it = index_of.find(p.key); it != index_of.end()) {
    const auto& listed = s.people[it->second];
    if (listed.entity_id == p.entity_id && listed.name == p.name && listed.role == p.role)
      return static_cast<std::int64_t>(it->second);
  }
  return std::nullopt;
}

// A pair's person as its index in "people" when it is the same entry there,
// else the entry itself: on a long book the pairs name the same people many times.
void write_person_of(json::TextWriter& w, const relations::ResolvedPerson& p,
                     const relations::RelationState& s,
                     const std::unordered_map<std::string_view, std::size_t>& index_of) {
  if (auto at = listed_index(p, s, index_of))
    w.integer(*at);
  else
    relations::write_cast_entry(w, p);
}

using ChapterIndex = std::unordered_map<std::int64_t, const relations::ChapterRef*>;

// Whether the evidence confirms its change on the map: found again in a
// written chapter scanned on its current text, not ignored, and no conflict.
bool confirms(const relations::RelationEvidence& e, const ChapterIndex& chapters) {
  auto it = chapters.find(e.chapter_id);
  if (it == chapters.end() || !e.start || !e.end || *e.end <= *e.start || e.conflict) return false;
  const auto& c = *it->second;
  return c.has_content && c.status == relations::ChapterStatus::Ready && !c.ignored;
}

// An identity change as the map draws it: its evidence left out, and
// "confirmed" whether a piece of it confirms the change.
void write_map_change(json::TextWriter& w, const relations::PairChange& c,
                      const ChapterIndex& chapters) {
  w.begin_object();
  w.key("id");
  w.integer(c.id);
  w.key("chapterId");
  w.integer(c.chapter_id);
  w.key("label");
  w.string(c.label);
  w.key("kind");
  w.string(relations::word_of(c.kind));
  w.key("direction");
  w.string(relations::pair_direction_word(c.direction));
  w.key("source");
  w.string(relations::change_source_word(c.source));
  if (c.affinity) {
    w.key("affinity");
    w.string(relations::word_of(*c.affinity));
  }
  w.key("confirmed");
  w.boolean(std::ranges::any_of(c.evidence, [&](const auto& e) { return confirms(e, chapters); }));
  w.end_object();
}

// How far a pair's first change may come after the one before's and stay
// near. One before it is far: a single negative step would cost every near
// step a sign bit.
constexpr std::int64_t kNearStep = 64;

// Whether the map draws the pair or shows it in a preview: an identity change
// or an author edit. The rest only the pair chooser and the edit dialog use.
bool drawn_on_map(const relations::RelationPairState& p) {
  return !p.author_edits.empty() ||
         std::ranges::any_of(p.changes, [](const relations::PairChange& c) {
           return c.kind == relations::RelationKind::Identity;
         });
}

// A chapter the map read settles each pair at.
struct SettledAt {
  std::int64_t ordinal = 0;
  std::int64_t chapter_id = 0;
};

// A state's pairs with their people by index; with `identity_only` each pair
// keeps only its identity changes, in the map's form.
class PairsByPeople {
 public:
  PairsByPeople(const relations::RelationState& s, bool identity_only)
      : s_(s), identity_only_(identity_only) {
    if (identity_only)
      for (const auto& c : s.chapters) chapters_.emplace(c.id, &c);
    for (std::size_t i = 0; i < s.people.size(); ++i) index_of_.try_emplace(s.people[i].key, i);
  }

  // The pair's members after `before` (its place in the list, say).
  template <typename Before>
  void write(json::TextWriter& w, const relations::RelationPairState& p, Before before) const {
    w.begin_object();
    before();
    w.key("key");
    w.string(p.pair.key);
    w.key("a");
    write_person_of(w, p.pair.a, s_, index_of_);
    w.key("b");
    write_person_of(w, p.pair.b, s_, index_of_);
    w.key("changes");
    w.begin_array();
    for (const auto& c : p.changes)
      if (!identity_only_)
        relations::write_pair_change(w, c);
      else if (c.kind == relations::RelationKind::Identity)
        write_map_change(w, c, chapters_);
    w.end_array();
    json::array_member(w, "authorEdits", p.author_edits, [](json::TextWriter& o, const auto& e) {
      relations::write_author_edit(o, e);
    });
    w.end_object();
  }

  // The member "pairColumns": the pairs `drawn` a column per field. "keys"
  // each token's number less one more than the one before (tokens are handed
  // out in this order, so nearly all are 0 or small), packed as packed_column
  // writes them. A pair's two people as one number: each person's index in
  // "people" plus one, 0 where it is not listed as the same entry (the entry
  // then in "aEntries" or "bEntries" as [place in the list, entry]); with lo
  // the smaller of the two and hi the other, "ends" holds hi (hi + 1) / 2 +
  // lo, packed as bounded_column writes it below (n + 1) (n + 2) / 2 for n
  // people. Which of the two is "a" follows from the people's keys, as a
  // pair's key puts them: hi when both are listed, differ, and hi's key is
  // the smaller in code point order, else lo. "swapped" the places where it
  // is the other one, each less the one after the place before, packed (left
  // out when there are none).
  // So a pair's people cost a bit less than the two indexes, and nothing
  // for their order. "authorEdits" [place in the list, edits] of the few
  // with any.
  std::expected<void, std::string> write_pair_columns(
      json::TextWriter& w, const std::vector<const relations::RelationPairState*>& drawn) const {
    std::vector<std::int64_t> keys;
    std::int64_t before = 0;
    for (const auto* p : drawn) {
      constexpr std::string_view prefix = "pair:";
      const std::string_view key = p->pair.key;
      std::int64_t n = 0;
      const char* end = key.data() + key.size();
      if (!key.starts_with(prefix) ||
          std::from_chars(key.data() + prefix.size(), end, n) != std::from_chars_result{end, {}})
        return std::unexpected("关系的标识无法读出，请重新打开本书");
      keys.push_back(n - before - 1);
      before = n;
    }
    w.key("pairColumns");
    w.begin_object();
    packed_column(w, "keys", keys);
    const std::uint64_t listed = s_.people.size() + 1;
    std::vector<std::int64_t> ends, swapped;
    std::array<std::vector<std::int64_t>, 2> at;
    for (std::size_t i = 0, from = 0; i < drawn.size(); ++i) {
      const std::int64_t x = listed_index(drawn[i]->pair.a, s_, index_of_).value_or(-1) + 1;
      const std::int64_t y = listed_index(drawn[i]->pair.b, s_, index_of_).value_or(-1) + 1;
      at[0].push_back(x);
      at[1].push_back(y);
      const auto lo = std::min(x, y), hi = std::max(x, y);
      ends.push_back(hi * (hi + 1) / 2 + lo);
      if (x != (hi_comes_first(lo, hi) ? hi : lo)) {
        swapped.push_back(static_cast<std::int64_t>(i - from));
        from = i + 1;
      }
    }
    bounded_column(w, "ends", ends, listed * (listed + 1) / 2);
    // Most books need no place told apart: the member is left out then.
    if (!swapped.empty()) packed_column(w, "swapped", swapped);
    for (const bool a : {true, false}) {
      w.key(a ? "aEntries" : "bEntries");
      w.begin_array();
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (at[a ? 0 : 1][i] > 0) continue;
        w.begin_array();
        w.integer(static_cast<std::int64_t>(i));
        relations::write_cast_entry(w, a ? drawn[i]->pair.a : drawn[i]->pair.b);
        w.end_array();
      }
      w.end_array();
    }
    w.key("authorEdits");
    w.begin_array();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      if (drawn[i]->author_edits.empty()) continue;
      w.begin_array();
      w.integer(static_cast<std::int64_t>(i));
      w.begin_array();
      for (const auto& e : drawn[i]->author_edits) relations::write_author_edit(w, e);
      w.end_array();
      w.end_array();
    }
    w.end_array();
    w.end_object();
    return {};
  }

  // The member "changeColumns": the identity changes of `drawn` in the map's
  // form, a column per field, the numbers packed as packed_column writes
  // them. How many each pair has: nearly all one, so "countAt" the places of
  // the pairs with another count, each less the one after the place before,
  // and "counts" those counts; "idRuns" the ids as
  // differences from the one before, in runs (they are registered in this
  // order, so nearly all are 1). Pairs come in the order they first appear,
  // so a pair's first change is mostly a few chapters after the pair
  // before's: "firstChapterIds" its chapter id less that one's, when 0 to
  // kNearStep. The rest of the first changes are far: "farAt" their places
  // among the pairs with changes, each less the one after the far one before,
  // and "farChapterIds" their chapter ids less the last near one. Every later
  // change as "laterChapterIds", its chapter id less the one before in its
  // pair. Label, direction, source, affinity (-1: none) and confirmed (1/0)
  // as one index into "variants", each of them [label, direction, source,
  // affinity, confirmed] with its words as indexes into "words".
  // With `state_at` each pair keeps only the changes that settle what it
  // shows at those chapters, as dated_changes gives them; those of a pair
  // is_dated takes no chapter columns (nor a place among the pairs with
  // changes) but "datedAt", the index in `state_at` of the chapter each is
  // dated to, packed as bounded_column writes it below the count of
  // `state_at`. Without, every identity change at its chapter.
  void write_change_columns(json::TextWriter& w,
                            const std::vector<const relations::RelationPairState*>& drawn,
                            std::span<const SettledAt> state_at = {}) const {
    std::vector<std::int64_t> counts, ids, first_chapters, later_chapters, far_at, far_chapters,
        variant_at, dated_at;
    std::vector<std::string_view> words;
    std::unordered_map<std::string_view, std::int64_t> word_at;
    const auto word = [&](std::string_view text) {
      auto [it, added] = word_at.try_emplace(text, static_cast<std::int64_t>(words.size()));
      if (added) words.push_back(text);
      return it->second;
    };
    std::vector<std::array<std::int64_t, 5>> variants;
    std::map<std::array<std::int64_t, 5>, std::int64_t> variant_index;
    std::int64_t id = 0, first_chapter = 0, pairs_with_changes = 0, far_before = 0;
    for (const auto* p : drawn) {
      std::int64_t n = 0, chapter_id = first_chapter;
      const bool dated = is_dated(*p, state_at);
      for (const auto& [change, at] : dated_changes(*p, state_at)) {
        const auto& c = *change;
        ids.push_back(c.id - id);
        id = c.id;
        if (dated) {
          dated_at.push_back(at);
        } else {
          const auto step = at - chapter_id;
          if (n > 0) {
            later_chapters.push_back(step);
          } else if (step >= 0 && step <= kNearStep) {
            first_chapters.push_back(step);
            first_chapter = at;
          } else {
            far_at.push_back(pairs_with_changes - far_before);
            far_before = pairs_with_changes + 1;
            far_chapters.push_back(step);
          }
          if (n == 0) ++pairs_with_changes;
          chapter_id = at;
        }
        ++n;
        const std::array<std::int64_t, 5> variant{
            word(c.label), word(relations::pair_direction_word(c.direction)),
            word(relations::change_source_word(c.source)),
            c.affinity ? word(relations::word_of(*c.affinity)) : -1,
            std::ranges::any_of(c.evidence, [&](const auto& e) { return confirms(e, chapters_); })
                ? 1
                : 0};
        auto [it, added] =
            variant_index.try_emplace(variant, static_cast<std::int64_t>(variants.size()));
        if (added) variants.push_back(variant);
        variant_at.push_back(it->second);
      }
      counts.push_back(n);
    }
    w.key("changeColumns");
    w.begin_object();
    std::vector<std::int64_t> count_at, other_counts;
    for (std::size_t i = 0, from = 0; i < counts.size(); ++i) {
      if (counts[i] == 1) continue;
      count_at.push_back(static_cast<std::int64_t>(i - from));
      other_counts.push_back(counts[i]);
      from = i + 1;
    }
    packed_column(w, "countAt", count_at);
    packed_column(w, "counts", other_counts);
    packed_column(w, "idRuns", runs_of(ids));
    packed_column(w, "firstChapterIds", first_chapters);
    packed_column(w, "farAt", far_at);
    packed_column(w, "farChapterIds", far_chapters);
    packed_column(w, "laterChapterIds", later_chapters);
    if (!state_at.empty()) bounded_column(w, "datedAt", dated_at, state_at.size());
    w.key("words");
    w.begin_array();
    for (auto text : words) w.string(text);
    w.end_array();
    w.key("variants");
    w.begin_array();
    for (const auto& v : variants) {
      w.begin_array();
      for (auto x : v) w.integer(x);
      w.end_array();
    }
    w.end_array();
    packed_column(w, "variantAt", variant_at);
    w.end_object();
  }

  // The drawn pairs' tokens and every identity change of theirs as one
  // digest: the map read and the history read beside it answer the same
  // digest only when they were made from the same pairs and changes.
  std::string history_stamp(const std::vector<const relations::RelationPairState*>& drawn) const {
    json::TextWriter scratch;
    scratch.begin_object();
    for (const auto* p : drawn) {
      scratch.key(p->pair.key);
      scratch.integer(static_cast<std::int64_t>(p->changes.size()));
    }
    write_change_columns(scratch, drawn);
    scratch.end_object();
    return text::hex16(text::fnv1a64(scratch.text()));
  }

 private:
  // Whether the pair's "a" is its listed person `hi` (one past its index)
  // rather than `lo`, as its key orders them: the smaller key in code point
  // order (UTF-8 byte order) comes first.
  bool hi_comes_first(std::int64_t lo, std::int64_t hi) const {
    if (lo == 0 || lo == hi) return false;
    const auto key = [&](std::int64_t at) {
      return text::lossy_utf8(s_.people[static_cast<std::size_t>(at - 1)].key);
    };
    return key(hi) < key(lo);
  }

  // The ordinal of a change's chapter, -1 when the read does not list it.
  std::int64_t ordinal_of(const relations::PairChange& c) const {
    auto it = chapters_.find(c.chapter_id);
    return it == chapters_.end() ? -1 : it->second->ordinal;
  }

  bool confirmed(const relations::PairChange& c) const {
    return std::ranges::any_of(c.evidence, [&](const auto& e) { return confirms(e, chapters_); });
  }

  // Whether the pair's changes are written dated to the chapters of
  // `state_at`: unless there are none, or the pair has author edits, whose
  // links interleave with the text's changes.
  static bool is_dated(const relations::RelationPairState& p, std::span<const SettledAt> state_at) {
    return !state_at.empty() && p.author_edits.empty();
  }

  // The pair's identity changes to write, each with its chapter. When
  // is_dated, only the confirmed changes of the last chapter with any at or
  // before each of `state_at` (a newer identity ends every older one), each
  // with the index in `state_at` of the first of those chapters it holds at:
  // what holds there and nothing of when it began, which the page reads with
  // the history.
  std::vector<std::pair<const relations::PairChange*, std::int64_t>> dated_changes(
      const relations::RelationPairState& p, std::span<const SettledAt> state_at) const {
    std::vector<std::pair<const relations::PairChange*, std::int64_t>> out;
    const bool whole = !is_dated(p, state_at);
    std::map<std::int64_t, std::int64_t> date_of;  // change ordinal → index in state_at
    if (!whole) {
      std::vector<std::int64_t> at;
      for (const auto& c : p.changes)
        if (c.kind == relations::RelationKind::Identity && ordinal_of(c) >= 0 && confirmed(c))
          at.push_back(ordinal_of(c));
      std::ranges::sort(at);
      for (std::size_t i = 0; i < state_at.size(); ++i) {
        auto after = std::ranges::upper_bound(at, state_at[i].ordinal);
        if (after != at.begin())
          date_of.try_emplace(*std::prev(after), static_cast<std::int64_t>(i));
      }
    }
    for (const auto& c : p.changes) {
      if (c.kind != relations::RelationKind::Identity) continue;
      if (whole) {
        out.emplace_back(&c, c.chapter_id);
        continue;
      }
      auto it = date_of.find(ordinal_of(c));
      if (it != date_of.end() && confirmed(c)) out.emplace_back(&c, it->second);
    }
    return out;
  }

  const relations::RelationState& s_;
  bool identity_only_;
  ChapterIndex chapters_;
  std::unordered_map<std::string_view, std::size_t> index_of_;
};

// The pairs the map draws, in the state's order.
std::vector<const relations::RelationPairState*> drawn_pairs(const relations::RelationState& s) {
  std::vector<const relations::RelationPairState*> drawn;
  for (const auto& p : s.pairs)
    if (drawn_on_map(p)) drawn.push_back(&p);
  return drawn;
}

// The chapters the map read settles each pair at: the last written one and
// `state_at` (when the read lists it), in reading order.
std::vector<SettledAt> settled_chapters(const relations::RelationState& s,
                                        std::optional<std::int64_t> state_at) {
  std::vector<SettledAt> out;
  for (const auto& c : s.chapters)
    if (c.ordinal == s.last_written_ordinal.value_or(0) || (state_at && c.id == *state_at))
      out.push_back({c.ordinal, c.id});
  std::ranges::sort(out, {}, &SettledAt::ordinal);
  return out;
}

// The member "pairs"; with `identity_only` (the map's read) only the pairs the
// map draws, in "pairColumns", each with the identity changes that settle
// what it shows at the ordinals "stateAt" lists in "changeColumns" (the rest
// come with relations_read_map_changes, whose answer holds the same
// "historyStamp"), and "otherPairs" counting those left out
// (relations_read_pairs).
std::expected<void, std::string> write_pairs_by_people(json::TextWriter& w,
                                                       const relations::RelationState& s,
                                                       bool identity_only,
                                                       std::optional<std::int64_t> state_at) {
  const PairsByPeople pairs(s, identity_only);
  if (!identity_only) {
    w.key("pairs");
    w.begin_array();
    for (const auto& p : s.pairs) pairs.write(w, p, [] {});
    w.end_array();
    return {};
  }
  const auto drawn = drawn_pairs(s);
  if (auto written = pairs.write_pair_columns(w, drawn); !written) return written;
  const auto settled = settled_chapters(s, state_at);
  pairs.write_change_columns(w, drawn, settled);
  json::array_member(w, "stateAt", settled,
                     [](json::TextWriter& o, const SettledAt& at) { o.integer(at.chapter_id); });
  w.key("historyStamp");
  w.string(pairs.history_stamp(drawn));
  w.key("otherPairs");
  w.integer(static_cast<std::int64_t>(s.pairs.size() - drawn.size()));
  return {};
}

// The member "peopleColumns": "entityIds" a person each, packed as
// packed_column writes them, 0 for those "unlinked" lists by index (none);
// "names" all the names in one text and "nameLengths" each one's length in
// UTF-16 units, packed; "keys" [index, key] only where the key is not
// "person:<entity id>", "roles" [index, role] only where there is one.
void write_people_columns(json::TextWriter& w,
                          const std::vector<relations::ResolvedPerson>& people) {
  w.key("peopleColumns");
  w.begin_object();
  std::vector<std::int64_t> ids, unlinked, lengths;
  std::string names;
  for (std::size_t i = 0; i < people.size(); ++i) {
    const auto& p = people[i];
    ids.push_back(p.entity_id.value_or(0));
    if (!p.entity_id) unlinked.push_back(static_cast<std::int64_t>(i));
    const auto name = text::lossy_utf8(p.name);
    names += name;
    lengths.push_back(static_cast<std::int64_t>(text::utf16_length(name)));
  }
  packed_column(w, "entityIds", ids);
  json::array_member(w, "unlinked", unlinked,
                     [](json::TextWriter& o, std::int64_t at) { o.integer(at); });
  w.key("names");
  w.string(names);
  packed_column(w, "nameLengths", lengths);
  const auto sparse = [&](std::string_view name, auto value_of) {
    w.key(name);
    w.begin_array();
    for (std::size_t i = 0; i < people.size(); ++i) {
      const std::optional<std::string_view> value = value_of(people[i]);
      if (!value) continue;
      w.begin_array();
      w.integer(static_cast<std::int64_t>(i));
      w.string(*value);
      w.end_array();
    }
    w.end_array();
  };
  sparse("keys", [](const relations::ResolvedPerson& p) -> std::optional<std::string_view> {
    if (p.entity_id && p.key == "person:" + std::to_string(*p.entity_id)) return std::nullopt;
    return p.key;
  });
  sparse("roles", [](const relations::ResolvedPerson& p) -> std::optional<std::string_view> {
    return p.role;
  });
  w.end_object();
}

// Whether the review count counts the item: open, not optional, and more than
// a find only waiting to be adopted.
bool counted_for_review(const relations::PendingEvidence& p) {
  if (p.ignored || p.optional) return false;
  return !(p.adoptable && !p.evidence.conflict && p.reason == "已找到依据，待采用");
}

// In place of the pending rows: the chapters with counted items, in reading
// order, as "pendingChapters" (each id less the one before, packed as
// packed_column writes them) and how many each
// holds as "pendingCountRuns"; how many items there are, and how many are set
// aside (ignored or optional).
void write_pending_counts(json::TextWriter& w, const relations::RelationState& s) {
  std::vector<std::int64_t> chapters, counts;
  std::unordered_map<std::int64_t, std::size_t> at;
  std::int64_t set_aside = 0;
  for (const auto& p : s.pending) {
    if (p.ignored || p.optional) ++set_aside;
    if (!counted_for_review(p)) continue;
    auto [it, added] = at.try_emplace(p.evidence.chapter_id, chapters.size());
    if (added) {
      chapters.push_back(p.evidence.chapter_id);
      counts.push_back(0);
    }
    ++counts[it->second];
  }
  for (std::size_t i = chapters.size(); i-- > 1;) chapters[i] -= chapters[i - 1];
  packed_column(w, "pendingChapters", chapters);
  write_runs(w, "pendingCountRuns", counts);
  w.key("pendingTotal");
  w.integer(static_cast<std::int64_t>(s.pending.size()));
  w.key("pendingSetAside");
  w.integer(set_aside);
}

enum class ReadForm { Whole, Columns, Map };

std::expected<void, std::string> write_read_answer(json::TextWriter& w,
                                                   const relations::RelationState& s, ReadForm form,
                                                   std::optional<std::int64_t> state_at) {
  w.begin_object();
  if (form == ReadForm::Whole)
    relations::write_chapter_ref(w, s.chapters);
  else
    write_chapter_columns(w, s.chapters, form == ReadForm::Map);
  optional_id(w, "cutoffChapterId", s.cutoff_chapter_id);
  optional_id(w, "latestChapterId", s.latest_chapter_id);
  optional_id(w, "lastWrittenOrdinal", s.last_written_ordinal);
  if (form == ReadForm::Map) {
    write_people_columns(w, s.people);
  } else {
    w.key("people");
    w.begin_array();
    for (const auto& p : s.people) relations::write_cast_entry(w, p);
    w.end_array();
  }
  if (form == ReadForm::Whole) {
    w.key("pairs");
    w.begin_array();
    for (const auto& p : s.pairs) relations::write_page_pair_state(w, p);
    w.end_array();
  } else if (auto written = write_pairs_by_people(w, s, form == ReadForm::Map, state_at);
             !written) {
    return written;
  }
  w.key("plannedPairs");
  w.begin_array();
  for (const auto& p : s.planned_pairs) relations::write_pair_key(w, p);
  w.end_array();
  if (form == ReadForm::Map) {
    write_pending_counts(w, s);
  } else {
    w.key("pending");
    w.begin_array();
    for (const auto& p : s.pending) relations::write_pending_evidence(w, p);
    w.end_array();
  }
  w.key("undated");
  w.begin_array();
  for (const auto& u : s.undated) write_undated(w, u);
  w.end_array();
  if (s.aligned_count) {
    w.key("alignedCount");
    w.integer(*s.aligned_count);
  }
  w.end_object();
  return {};
}

struct ReadArgs {
  session::BookArgs book;
  std::optional<std::int64_t> cutoff;
  bool whole_book = false;
};

std::expected<ReadArgs, std::string> read_args(const CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return std::unexpected(std::move(args.error()));
  auto cutoff = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "cutoffChapterId");
  if (!cutoff) return std::unexpected(std::move(cutoff.error()));
  auto whole = json::optional_arg<bool>(ctx.args, ctx.name, "wholeBook");
  if (!whole) return std::unexpected(std::move(whole.error()));
  return ReadArgs{std::move(*args), *cutoff, whole->value_or(false)};
}

// Computes the state under the book lock and registers its tokens and ids, as
// every read does; `then` runs in the same lock on the registered state.
template <typename Then>
CommandResult compute_state(CommandContext& ctx, const ReadArgs& args, Then then) {
  return session::on_checked_book(ctx, args.book, [&](work::OpenBook& book) -> CommandResult {
    if (auto d = work::draft_is_script(book.conn, args.book.active_draft); !d)
      return lib::fail(d.error());
    // One snapshot for the whole read, and no lock taken per statement.
    auto snapshot = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
    if (!snapshot) return lib::fail(snapshot.error());
    auto kept = relations::kept_page_relation_state(book.conn, args.book.active_draft, args.cutoff,
                                                    args.whole_book);
    if (!kept) return lib::fail(kept.error());
    snapshot->rollback();
    // A copy: registering turns its ids and keys into the page's.
    relations::RelationState read = **kept;
    relations::register_relation_state(book.relation_registries, read);
    return then(book, read);
  });
}

CommandResult read_network(CommandContext& ctx, ReadForm form) {
  auto args = read_args(ctx);
  if (!args) return lib::fail_text(args.error());
  std::optional<std::int64_t> state_at;
  if (form == ReadForm::Map) {
    auto at = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "stateAtChapterId");
    if (!at) return lib::fail_text(at.error());
    state_at = *at;
  }
  std::optional<relations::RelationState> state;
  auto checked = compute_state(
      ctx, *args, [&](work::OpenBook& book, relations::RelationState& read) -> CommandResult {
        auto count = db::query_one(
            book.conn, "DELETE FROM meta WHERE key='relation_links_aligned_count' RETURNING value",
            [](const db::Statement& r) -> std::optional<std::string> {
              return r.optional_text(0);
            });
        if (!count) return lib::fail(count.error());
        read.aligned_count.reset();
        if (*count && **count) read.aligned_count = aligned_count_of(***count);
        state = std::move(read);
        return lib::Answer();
      });
  if (!checked) return checked;
  auto w = lib::answer_writer();
  if (auto written = write_read_answer(w, *state, form, state_at); !written)
    return lib::fail_text(written.error());
  return std::move(w).finish();
}

CommandResult relations_read(CommandContext& ctx) { return read_network(ctx, ReadForm::Whole); }
// The same read for other callers, its chapters in columns and its pairs' people by index.
CommandResult relations_read_columns(CommandContext& ctx) {
  return read_network(ctx, ReadForm::Columns);
}
// What the map draws: the columns read with only the pairs it draws, each with
// the identity changes that settle it at the last written chapter and at
// `stateAtChapterId`, and the pending evidence counted instead of listed.
CommandResult relations_read_map(CommandContext& ctx) { return read_network(ctx, ReadForm::Map); }

constexpr std::uint64_t kMaxPendingPage = 500;

// The relation state a read answers from, moved out of the kept one.
CommandResult state_for(CommandContext& ctx, const ReadArgs& args,
                        std::optional<relations::RelationState>& state) {
  return compute_state(ctx, args, [&](work::OpenBook&, relations::RelationState& read) {
    state = std::move(read);
    return CommandResult(lib::Answer());
  });
}

struct PageArgs {
  std::uint64_t from = 0;
  std::uint64_t size = 0;
};

// A paged read's `offset` and `limit`; the limit 1 to `most`, `most` when left out.
std::expected<PageArgs, std::string> page_args(const CommandContext& ctx, std::uint64_t most,
                                               const char* refusal) {
  auto offset = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "offset");
  if (!offset) return std::unexpected(offset.error());
  auto limit = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "limit");
  if (!limit) return std::unexpected(limit.error());
  const auto size = limit->value_or(most);
  if (size < 1 || size > most) return std::unexpected(refusal);
  return PageArgs{offset->value_or(0), size};
}

// The rows the map read leaves out, read when a view shows them: with
// `pairKey` that pair's whole state and the pending evidence between its two
// people, else the pending evidence of the book; the pending list paged by
// `offset` and `limit` (at most 500). Tokens and ids as the map read hands out.
CommandResult relations_read_evidence(CommandContext& ctx) {
  auto args = read_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto token = json::optional_arg<std::string>(ctx.args, ctx.name, "pairKey");
  if (!token) return lib::fail_text(token.error());
  auto page = page_args(ctx, kMaxPendingPage, "每次读取的待核对依据须在 1 到 500 条之间");
  if (!page) return lib::fail_text(page.error());
  const auto [from, page_size] = *page;
  std::optional<relations::RelationActors> actors;
  auto known = session::on_checked_book(ctx, args->book, [&](work::OpenBook& book) {
    if (!*token) return CommandResult(lib::Answer());
    auto pair = relations_page::registered_pair(book, **token);
    if (!pair) return lib::fail(pair.error());
    actors = *pair;
    return CommandResult(lib::Answer());
  });
  if (!known) return known;
  std::optional<relations::RelationState> state;
  if (auto checked = state_for(ctx, *args, state); !checked) return checked;
  const auto& s = *state;
  auto w = lib::answer_writer();
  w.begin_object();
  if (*token) {
    w.key("pair");
    auto it = std::find_if(s.pairs.begin(), s.pairs.end(),
                           [&](const auto& p) { return p.pair.key == **token; });
    if (it == s.pairs.end())
      w.null();
    else
      relations::write_page_pair_state(w, *it);
  }
  const auto of_pair = [&](const relations::PendingEvidence& p) {
    if (!actors) return true;
    const auto& [a, b] = *actors;
    return (p.from == a.name && p.to == b.name) || (p.from == b.name && p.to == a.name);
  };
  std::uint64_t total = 0;
  w.key("pending");
  w.begin_array();
  for (const auto& p : s.pending) {
    if (!of_pair(p)) continue;
    if (total >= from && total - from < page_size) relations::write_pending_evidence(w, p);
    ++total;
  }
  w.end_array();
  w.key("pendingTotal");
  w.integer(static_cast<std::int64_t>(total));
  w.end_object();
  return std::move(w).finish();
}

constexpr std::uint64_t kMaxPairPage = 2000;

// The pairs the map read leaves out, in its form, read when the pair chooser
// or the edit dialog opens: a page of them by `offset` and `limit` (at most
// 2000), each with "at", its place among all the pairs, and "total", how many
// there are. Tokens as the map read hands out.
CommandResult relations_read_pairs(CommandContext& ctx) {
  auto args = read_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto page = page_args(ctx, kMaxPairPage, "每次读取的关系须在 1 到 2000 对之间");
  if (!page) return lib::fail_text(page.error());
  const auto [from, page_size] = *page;
  std::optional<relations::RelationState> state;
  if (auto checked = state_for(ctx, *args, state); !checked) return checked;
  const auto& s = *state;
  const PairsByPeople pairs(s, true);
  std::uint64_t total = 0;
  auto w = lib::answer_writer();
  w.begin_object();
  w.key("pairs");
  w.begin_array();
  for (std::size_t i = 0; i < s.pairs.size(); ++i) {
    if (drawn_on_map(s.pairs[i])) continue;
    if (total >= from && total - from < page_size)
      pairs.write(w, s.pairs[i], [&] {
        w.key("at");
        w.integer(static_cast<std::int64_t>(i));
      });
    ++total;
  }
  w.end_array();
  w.key("total");
  w.integer(static_cast<std::int64_t>(total));
  w.end_object();
  return std::move(w).finish();
}

// The history beside the map read: every identity change of the pairs it
// draws, in its order and form, as "changeColumns", read once the page shows
// more than the chapters the map read settled; "historyStamp" as the map read
// of the same pairs and changes answers it.
CommandResult relations_read_map_changes(CommandContext& ctx) {
  auto args = read_args(ctx);
  if (!args) return lib::fail_text(args.error());
  std::optional<relations::RelationState> state;
  if (auto checked = state_for(ctx, *args, state); !checked) return checked;
  const PairsByPeople pairs(*state, true);
  const auto drawn = drawn_pairs(*state);
  auto w = lib::answer_writer();
  w.begin_object();
  pairs.write_change_columns(w, drawn);
  w.key("historyStamp");
  w.string(pairs.history_stamp(drawn));
  w.end_object();
  return std::move(w).finish();
}

constexpr std::int64_t kMaxTitleSpan = 1000;

// The titles of the chapters at ordinals `fromOrdinal`…`toOrdinal` (at most
// 1000), as the map read lists them: "ids" and "titles" in reading order.
CommandResult relations_read_titles(CommandContext& ctx) {
  auto args = read_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto from = json::required_arg<std::int64_t>(ctx.args, ctx.name, "fromOrdinal");
  if (!from) return lib::fail_text(from.error());
  auto to = json::required_arg<std::int64_t>(ctx.args, ctx.name, "toOrdinal");
  if (!to) return lib::fail_text(to.error());
  if (*from < 1 || *to < *from || *to - *from >= kMaxTitleSpan)
    return lib::fail_text("读取章节标题的范围须从第 1 章起、不倒置，且一次至多 1000 章");
  std::optional<relations::RelationState> state;
  if (auto checked = state_for(ctx, *args, state); !checked) return checked;
  std::vector<const relations::ChapterRef*> in_range;
  for (const auto& c : state->chapters)
    if (c.ordinal >= *from && c.ordinal <= *to) in_range.push_back(&c);
  auto w = lib::answer_writer();
  w.begin_object();
  json::array_member(w, "ids", in_range,
                     [](json::TextWriter& o, const auto* c) { o.integer(c->id); });
  json::array_member(w, "titles", in_range,
                     [](json::TextWriter& o, const auto* c) { o.string(c->title); });
  w.end_object();
  return std::move(w).finish();
}

}  // namespace

void register_relations_read_command(lib::CommandTable& table) {
  table.add("relations_read", &relations_read);
  table.add("relations_read_columns", &relations_read_columns);
  table.add("relations_read_map", &relations_read_map);
  table.add("relations_read_evidence", &relations_read_evidence);
  table.add("relations_read_pairs", &relations_read_pairs);
  table.add("relations_read_map_changes", &relations_read_map_changes);
  table.add("relations_read_titles", &relations_read_titles);
}

}  // namespace quillstead::commands
