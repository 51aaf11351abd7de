/*
 * Works out which clues need attention at a given chapter: overdue, due, approaching, or long
 * unseen. Rows are loaded into one WorkingClue per group plus a list of passage spans; links then
 * mark clues as revealed, and cards mentioned inside the spans can push a clue's last sighting
 * forward. Only after these passes are the findings classified, sorted and cut to the item limit.
 * Distances are counted in 1-based places of the caller's chapter order, not in chapter ids.
 * clue_anchor_in_chapter is a later step that takes scheduled items and adds their anchor ids and
 * linked reveals.
 */
#include "foreshadow/schedule/clue_schedule.h"

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "text/utf8.h"

namespace quillstead::foreshadow::schedule {
namespace {

constexpr std::size_t kTitleChars = 24;

AppError unreadable(const db::Statement& row, int column, std::string_view what) {
  return AppError::database("column " + std::to_string(column) + " (" + row.column_name(column) +
                            "): " + std::string(what));
}

// SQLite would quietly convert a value of another type, so the stored type is checked before the
// read.
std::expected<std::int64_t, AppError> int_at(const db::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER)
    return std::unexpected(unreadable(row, column, "expected an integer"));
  return row.int64(column);
}

std::expected<std::optional<std::int64_t>, AppError> optional_int_at(const db::Statement& row,
                                                                     int column) {
  if (row.is_null(column)) return std::optional<std::int64_t>();
  auto v = int_at(row, column);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}

std::expected<std::string, AppError> text_at(const db::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT)
    return std::unexpected(unreadable(row, column, "expected a text"));
  return row.text(column);
}

std::expected<std::optional<std::string>, AppError> optional_text_at(const db::Statement& row,
                                                                     int column) {
  if (row.is_null(column)) return std::optional<std::string>();
  auto v = text_at(row, column);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

// A negative value must be stopped before the cast, which would turn -1 into the largest unsigned
// number.
std::expected<std::uint64_t, AppError> offset_at(const db::Statement& row, int column) {
  auto v = int_at(row, column);
  if (!v) return std::unexpected(v.error());
  if (*v < 0) return std::unexpected(unreadable(row, column, "negative offset"));
  return static_cast<std::uint64_t>(*v);
}

// A passage of a clue group up to the current chapter, in UTF-16 units.
struct PassageSpan {
  std::int64_t clue_id = 0;
  std::int64_t chapter_id = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// One clue group as seen from the current chapter. Quote, chapter and start come from the first
// passage the query yields inside the range, which is the head's unless its chapter lies later or
// outside the order.
struct WorkingClue {
  DueDate date;
  std::optional<std::uint64_t> due_at;  // the effective due place
  bool due_lost = false;                // a due chapter outside the order
  std::string quote;
  std::int64_t chapter_id = 0;
  std::uint32_t start = 0;
  bool muted = false;
  bool revealed = false;
  // The latest place, never beyond the current one, where a passage of the clue or a card named in
  // one stands.
  std::size_t last_seen = 0;
};

// The character offset of a UTF-16 offset of `text`; one inside a surrogate
// pair rounds down or up to the whole character, one past the end counts on
// as if the rest held no pairs.
std::size_t char_of_utf16(std::string_view text, std::uint64_t units, bool round_up) {
  // For a text of one plain letter, one paired character and another letter, offset 2 falls inside
  // the pair and gives 1 rounded down or 2 rounded up; offset 4 is the end and gives 3; offset 6
  // gives 5.
  std::size_t pos = 0;
  std::uint64_t seen = 0;
  std::size_t chars = 0;
  while (pos < text.size()) {
    if (seen >= units) return chars;
    const std::size_t width = text::utf16_units(text::decode_utf8(text, pos));
    if (seen + width > units) return round_up ? chars + 1 : chars;
    seen += width;
    ++chars;
  }
  return chars + static_cast<std::size_t>(units - seen);
}

// Four-byte sequences are the characters that take two UTF-16 units.
bool has_surrogate_pairs(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

// Counts characters, so a multi-byte one is not cut; a text with fewer than count comes back
// whole.
std::string first_chars(const std::string& text, std::size_t count) {
  auto end = text::byte_of_char(text, text::CharOffset{count});
  return end ? text.substr(0, end->value) : text;
}

// The order matters twice: groups arrive with the head first, and clue_anchor_in_chapter repeats
// it to land on the same passage. A row in p overrides the quote and start held in a.
constexpr std::string_view kPassagesQuery =
    "SELECT "
    "s.clue_id,a.chapter_ref,coalesce(p.quote,a.quote),coalesce(p.start_offset,a.start_offset),"
    "c.due_chapter_id,c.due_ordinal,c.due_source,c.dormant_muted "
    "FROM foreshadow_registry_clue_sources s JOIN foreshadow_registry_clues c ON c.id=s.clue_id "
    "JOIN foreshadow_registry_anchors a ON a.id=s.anchor_id "
    "LEFT JOIN foreshadow_registry_anchor_positions p ON p.anchor_id=a.id "
    "ORDER BY s.clue_id,s.member_id!=s.clue_id,s.member_id";
constexpr std::string_view kLinksQuery =
    "SELECT l.clue_id,r.title,a.chapter_ref FROM foreshadow_registry_links l "
    "JOIN foreshadow_registry_reveals r ON r.id=l.reveal_id "
    "LEFT JOIN foreshadow_registry_anchors a ON a.id=r.anchor_id ORDER BY r.id";
// The text up to the end of a chapter's last passage: as many characters as
// that end has UTF-16 units always cover it.
constexpr std::string_view kTextPrefixQuery =
    "SELECT substr(content,1,?2) FROM chapters WHERE id=?1";
// The cards named wholly inside each passage, for all passages in one
// statement: ?1 is a JSON array of [chapter, start, end] in characters.
constexpr std::string_view kCardsInSpansQuery =
    "WITH s(k,c,lo,hi) AS MATERIALIZED (SELECT key,json_extract(value,'$[0]'),"
    "json_extract(value,'$[1]'),json_extract(value,'$[2]') FROM json_each(?1)) "
    "SELECT DISTINCT s.k,m.entity_id FROM s JOIN mentions m ON m.chapter_id=s.c AND "
    "m.start_offset>=s.lo AND m.end_offset<=s.hi";
constexpr std::string_view kCardChaptersQuery =
    "SELECT DISTINCT chapter_id FROM mentions WHERE entity_id=?1";

}  // namespace

// At least 1, because with 0 even a clue seen in the current chapter would count as dormant; at
// most 99, so the narrowing cast loses nothing.
std::uint32_t dormant_after_of(std::uint64_t preference) {
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(preference, 1, 99));
}

std::expected<ClueSchedule, AppError> foreshadow_schedule_for_chapter(
    db::Connection& conn, std::span<const std::int64_t> order, std::size_t current,
    const ClueScheduleSettings& settings) {
  std::unordered_map<std::int64_t, std::size_t> place;
  place.reserve(order.size());
  // Places start at 1, so current is a place and not an index, and 0 is free to mean unseen. A
  // chapter listed twice keeps its first place.
  for (std::size_t i = 0; i < order.size(); ++i) place.try_emplace(order[i], i + 1);
  const std::size_t n = order.size();
  const std::size_t cur = current;
  auto place_of = [&](std::optional<std::int64_t> chapter) -> std::optional<std::size_t> {
    if (!chapter) return std::nullopt;
    auto it = place.find(*chapter);
    if (it == place.end()) return std::nullopt;
    return it->second;
  };

  std::map<std::int64_t, WorkingClue> clues;
  std::vector<PassageSpan> spans;
  auto passages = db::for_each_row(
      conn, kPassagesQuery, [&](const db::Statement& row) -> std::expected<void, AppError> {
        auto clue_id = int_at(row, 0);
        if (!clue_id) return std::unexpected(clue_id.error());
        auto chapter = optional_int_at(row, 1);
        if (!chapter) return std::unexpected(chapter.error());
        auto quote = text_at(row, 2);
        if (!quote) return std::unexpected(quote.error());
        auto start = offset_at(row, 3);
        if (!start) return std::unexpected(start.error());
        auto due_chapter = optional_int_at(row, 4);
        if (!due_chapter) return std::unexpected(due_chapter.error());
        auto due_ordinal = optional_int_at(row, 5);
        if (!due_ordinal) return std::unexpected(due_ordinal.error());
        auto due_source = optional_text_at(row, 6);
        if (!due_source) return std::unexpected(due_source.error());
        auto muted = int_at(row, 7);
        if (!muted) return std::unexpected(muted.error());

        // Passages in chapters outside the order or after the current one are skipped, so a group
        // with no other passage never enters clues. The column checks above run first, and a
        // malformed row fails the call even when it would be skipped.
        const auto at = place_of(*chapter);
        if (!at || *at > cur) return {};
        // Every passage in range is recorded, also those of a group already known, so that the
        // cards of each can count.
        spans.push_back({*clue_id, **chapter, *start, *start + text::utf16_length(*quote)});
        auto [it, fresh] = clues.try_emplace(*clue_id);
        WorkingClue& clue = it->second;
        if (!fresh) {
          clue.last_seen = std::max(clue.last_seen, *at);
          return {};
        }
        if (*start > std::numeric_limits<std::uint32_t>::max())
          return std::unexpected(unreadable(row, 3, "offset out of range"));
        if (*due_ordinal && **due_ordinal < 0)
          return std::unexpected(unreadable(row, 5, "negative number"));
        clue.date.chapter_id = *due_chapter;
        if (*due_ordinal) clue.date.ordinal = static_cast<std::uint64_t>(**due_ordinal);
        clue.date.source = std::move(*due_source);
        // A due chapter inside the order decides the due place, even if that differs from the
        // stored number. Otherwise the number is used; if a chapter was named but is not in the
        // order, due_lost keeps the clue out of the findings.
        if (auto due_place = place_of(*due_chapter)) {
          clue.due_at = *due_place;
        } else {
          clue.due_at = clue.date.ordinal;
          clue.due_lost = due_chapter->has_value();
        }
        clue.quote = std::move(*quote);
        clue.chapter_id = **chapter;
        clue.start = static_cast<std::uint32_t>(*start);
        clue.muted = *muted != 0;
        clue.last_seen = *at;
        return {};
      });
  if (!passages) return std::unexpected(passages.error());

  struct Remembered {
    std::int64_t clue_id;
    std::string title;
  };
  std::vector<Remembered> ahead;
  auto links = db::for_each_row(conn, kLinksQuery,
                                [&](const db::Statement& row) -> std::expected<void, AppError> {
                                  auto clue_id = int_at(row, 0);
                                  if (!clue_id) return std::unexpected(clue_id.error());
                                  auto title = text_at(row, 1);
                                  if (!title) return std::unexpected(title.error());
                                  auto chapter = optional_int_at(row, 2);
                                  if (!chapter) return std::unexpected(chapter.error());
                                  auto it = clues.find(*clue_id);
                                  if (it == clues.end()) return {};
                                  // A reveal without a passage has no place and so leaves the clue
                                  // unrevealed.
                                  if (auto at = place_of(*chapter); at && *at <= cur)
                                    it->second.revealed = true;
                                  if (it->second.due_at && *it->second.due_at > cur)
                                    ahead.push_back({*clue_id, std::move(*title)});
                                  return {};
                                });
  if (!links) return std::unexpected(links.error());

  ClueSchedule out;
  {
    // This waits for all links, since a later one may still mark the clue revealed, and then none
    // of its reveals' titles are listed.
    std::unordered_set<std::string> titles;
    for (auto& r : ahead)
      if (!clues.at(r.clue_id).revealed && titles.insert(r.title).second)
        out.reveal_titles.push_back(std::move(r.title));
  }

  // Mentions count characters, passages UTF-16 units: the two agree unless a
  // character outside the BMP stands before a passage's end. Each chapter's
  // text is read once, up to its last passage, and only a text that holds
  // such a character is walked to convert.
  std::unordered_map<std::int64_t, std::uint64_t> reach;
  for (const auto& s : spans) reach[s.chapter_id] = std::max(reach[s.chapter_id], s.end);
  std::unordered_map<std::int64_t, std::string> paired_texts;
  for (const auto& [chapter, end] : reach) {
    auto st = db::bound(conn, kTextPrefixQuery, chapter,
                        static_cast<std::int64_t>(std::min<std::uint64_t>(
                            end, std::numeric_limits<std::int64_t>::max())));
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (*row && !st->is_null(0)) {
      // The view borrows the statement's memory, which the reset below gives up, so a text that is
      // needed later is copied.
      const auto prefix = st->text_view(0);
      if (has_surrogate_pairs(prefix)) paired_texts.emplace(chapter, std::string(prefix));
    }
    st->reset();
  }

  std::vector<std::vector<std::int64_t>> span_cards(spans.size());
  if (!spans.empty()) {
    // Each span's position in this array comes back as the key of json_each and is the index into
    // span_cards, so no span may be left out. Two passages in chapter 3 read [[3,0,12],[3,40,55]].
    std::string bounds = "[";
    for (const auto& s : spans) {
      std::uint64_t start = s.start;
      std::uint64_t end = s.end;
      if (auto text = paired_texts.find(s.chapter_id); text != paired_texts.end()) {
        // Rounding outward, start down and end up, keeps a character whole that an offset splits.
        start = char_of_utf16(text->second, s.start, false);
        end = char_of_utf16(text->second, s.end, true);
      }
      if (bounds.size() > 1) bounds += ',';
      bounds += '[' + std::to_string(s.chapter_id) + ',' +
                std::to_string(static_cast<std::int64_t>(start)) + ',' +
                std::to_string(static_cast<std::int64_t>(end)) + ']';
    }
    bounds += ']';
    auto named = db::for_each_row(
        conn, kCardsInSpansQuery,
        [&](const db::Statement& row) -> std::expected<void, AppError> {
          auto at = int_at(row, 0);
          if (!at) return std::unexpected(at.error());
          auto card = int_at(row, 1);
          if (!card) return std::unexpected(card.error());
          if (*at < 0 || static_cast<std::uint64_t>(*at) >= spans.size())
            return std::unexpected(unreadable(row, 0, "no such passage"));
          span_cards[static_cast<std::size_t>(*at)].push_back(*card);
          return {};
        },
        bounds);
    if (!named) return std::unexpected(named.error());
  }

  // The latest place up to the current chapter for each card, 0 for one that is too common or not
  // named by then. Caching it reads a card's chapters once however many passages name it.
  std::unordered_map<std::int64_t, std::size_t> card_seen;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    const auto& cards = span_cards[i];
    WorkingClue& clue = clues.at(s.clue_id);
    for (const auto card : cards) {
      auto cached = card_seen.find(card);
      if (cached == card_seen.end()) {
        // A card named in more than a fifth of the chapters says nothing of
        // one clue: its chapters are read only until that is plain.
        std::vector<std::size_t> places;
        auto st = db::bound(conn, kCardChaptersQuery, card);
        if (!st) return std::unexpected(st.error());
        bool common = false;
        while (!common) {
          auto more = st->step();
          if (!more) return std::unexpected(more.error());
          if (!*more) break;
          auto chapter = int_at(*st, 0);
          if (!chapter) return std::unexpected(chapter.error());
          if (auto at = place_of(*chapter)) places.push_back(*at);
          // With 20 chapters the fourth gives 20 > 20, which is false, and the fifth gives 25, so
          // five make the card common. Under five chapters a single one is enough, and no card
          // moves a sighting.
          common = 5 * places.size() > n;
        }
        st->reset();
        // Later chapters are dropped only now: they counted towards being common but are no
        // sighting yet.
        std::size_t value = 0;
        if (!common)
          for (const auto at : places)
            if (at <= cur) value = std::max(value, at);
        cached = card_seen.emplace(card, value).first;
      }
      clue.last_seen = std::max(clue.last_seen, cached->second);
    }
  }

  struct Finding {
    std::int64_t clue_id;
    DueStatus due;
    // Sorts within one kind: the due place, or for dormant clues the last sighting.
    std::uint64_t key;
  };
  std::vector<Finding> findings;
  for (const auto& [id, clue] : clues) {
    if (clue.due_lost || clue.revealed) continue;
    // A clue due far ahead falls through to the dormant test. At chapter 10 with approach_within
    // 3, due place 13 is approaching by 3, while 14 falls through.
    if (clue.due_at) {
      const std::uint64_t d = *clue.due_at;
      if (d < cur) {
        findings.push_back({id, {DueKind::Overdue, cur - d}, d});
        continue;
      }
      if (d == cur) {
        findings.push_back({id, {DueKind::Due, 0}, 0});
        continue;
      }
      if (d - cur <= settings.approach_within) {
        findings.push_back({id, {DueKind::Approaching, d - cur}, d});
        continue;
      }
    }
    // Muting silences only the dormant finding; a muted clue is still reported as overdue, due or
    // approaching.
    if (clue.muted) continue;
    const std::uint64_t since = cur > clue.last_seen ? cur - clue.last_seen : 0;
    if (since >= settings.dormant_after)
      findings.push_back({id, {DueKind::Dormant, since}, clue.last_seen});
  }
  // The kind comes first, in DueKind's own order; then the earliest due place or the longest
  // unseen clue; the id settles the rest, so equal input gives the same list each time.
  std::ranges::stable_sort(findings, [](const Finding& a, const Finding& b) {
    return std::tuple(a.due.kind, a.key, a.clue_id) < std::tuple(b.due.kind, b.key, b.clue_id);
  });

  for (auto& f : findings) {
    // Clues beyond the limit are kept by id only, in the same order; a limit of 0 sends all of
    // them there.
    if (out.items.size() >= settings.max_items) {
      out.extra_clue_ids.push_back(f.clue_id);
      continue;
    }
    WorkingClue& clue = clues.at(f.clue_id);
    ScheduledClue item;
    item.clue_id = f.clue_id;
    item.chapter_id = clue.chapter_id;
    item.start = clue.start;
    item.title = first_chars(clue.quote, kTitleChars);
    item.quote = clue.quote;
    item.date = clue.date;
    item.due = f.due;
    out.items.push_back(std::move(item));
  }
  return out;
}

std::expected<std::vector<ClueDetail>, AppError> clue_anchor_in_chapter(
    db::Connection& conn, std::span<const ScheduledClue> items) {
  std::vector<ClueDetail> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    ClueDetail detail;
    detail.clue_id = item.clue_id;
    // Restricted to the item's chapter, the first row in head-first order is the passage the
    // schedule took its quote from, since any earlier row was skipped for its chapter.
    auto anchor = db::query_one(
        conn,
        "SELECT s.anchor_id FROM foreshadow_registry_clue_sources s "
        "JOIN foreshadow_registry_anchors a ON a.id=s.anchor_id "
        "WHERE s.clue_id=?1 AND a.chapter_ref=?2 ORDER BY s.member_id!=s.clue_id,s.member_id "
        "LIMIT 1",
        [](const db::Statement& row) { return int_at(row, 0); }, item.clue_id, item.chapter_id);
    if (!anchor) return std::unexpected(anchor.error());
    // An item whose passage has since left that chapter is a failure, not an empty detail.
    if (!*anchor) return std::unexpected(AppError::database("Query returned no rows"));
    detail.anchor_id = **anchor;
    auto reveals = db::for_each_row(
        conn,
        "SELECT r.id,r.title,a.chapter_ref FROM foreshadow_registry_links l "
        "JOIN foreshadow_registry_reveals r ON r.id=l.reveal_id "
        "LEFT JOIN foreshadow_registry_anchors a ON a.id=r.anchor_id "
        "WHERE l.clue_id=?1 ORDER BY r.id",
        [&](const db::Statement& row) -> std::expected<void, AppError> {
          auto id = int_at(row, 0);
          if (!id) return std::unexpected(id.error());
          auto title = text_at(row, 1);
          if (!title) return std::unexpected(title.error());
          auto chapter = optional_int_at(row, 2);
          if (!chapter) return std::unexpected(chapter.error());
          // The chapter is empty for a reveal that has no anchor, because the left join keeps such
          // reveals.
          detail.reveals.push_back({*id, std::move(*title), *chapter});
          return {};
        },
        item.clue_id);
    if (!reveals) return std::unexpected(reveals.error());
    out.push_back(std::move(detail));
  }
  return out;
}

}  // namespace quillstead::foreshadow::schedule
