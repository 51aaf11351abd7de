/*
 * Finds where a quoted passage stands in a live chapter. The reading order is loaded into
 * positions, a chapter cache is built on them, and the checks take their chapters from that cache,
 * which reads a text from the database when it is first needed. Checking a selected or registered
 * passage is strict: the quote must stand at the given offsets or the call fails. Locating an
 * anchor is lenient: it may search the text, and an anchor not found is an empty answer, not an
 * error.
 */
#include "foreshadow/passages.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foreshadow/registry_base.h"
#include "json/fields.h"
#include "reading_order/reading_order.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

// The chapter's text with marks kept in the cache, so that every passage of
// one chapter converts its offsets from a nearby mark.
Utf16Text text_of(const CachedChapter& chapter) {
  return Utf16Text(chapter.content, chapter.marks);
}

bool stands_at(const CachedChapter& chapter, const PassageRecord& passage) {
  return quote_matches_at(text_of(chapter), passage);
}

// relocate_anchor with the chapter's current title.
std::optional<PassageRecord> relocate_in(const AnchorPassage& passage,
                                         const CachedChapter& chapter) {
  auto found = relocate_anchor(passage, text_of(chapter), chapter.source_hash);
  if (found) found->chapter_title = chapter.title;
  return found;
}

}  // namespace

std::expected<ChapterPositions, AppError> load_chapter_positions(db::Connection& conn,
                                                                 bool main_draft_only) {
  auto order = chapters::read_reading_order(
      conn, main_draft_only ? std::optional<std::int64_t>(1) : std::nullopt);
  if (!order) return std::unexpected(std::move(order.error()));
  ChapterPositions positions;
  positions.order.reserve(order->size());
  positions.index.reserve(order->size());
  for (const auto& chapter : *order) {
    // The size is read before the push, so a chapter's position is its index in `order`: the third
    // chapter gets 2.
    positions.index.emplace(chapter.id, ChapterPlace{chapter.draft_id, positions.order.size()});
    positions.order.push_back(chapter.id);
  }
  return positions;
}

// Asks whether the second place is at or after the first. In one chapter the offsets decide;
// across chapters only the reading order does, so position 3 at offset 10 follows position 2 at
// offset 500. Chapters of different drafts, or one missing from the index, give false, so false
// does not prove the opposite order.
bool is_at_or_after(const ChapterPositions& positions, std::int64_t first_chapter,
                    std::uint64_t first_offset, std::int64_t second_chapter,
                    std::uint64_t second_offset) {
  if (first_chapter == second_chapter) return second_offset >= first_offset;
  const auto first = positions.index.find(first_chapter);
  const auto second = positions.index.find(second_chapter);
  if (first == positions.index.end() || second == positions.index.end()) return false;
  return first->second.draft_id == second->second.draft_id &&
         first->second.position < second->second.position;
}

ChapterCache new_chapter_cache(db::Connection& conn, ChapterPositions positions,
                               std::vector<ChapterText> preloaded) {
  ChapterCache cache{&conn, std::move(positions), {}};
  for (auto& chapter : preloaded) {
    // The hash is taken before the content is moved into the cache entry; afterwards there would
    // be no text left to hash.
    std::string hash = text::source_hash(chapter.content);
    const std::int64_t id = chapter.id;
    cache.chapters.insert_or_assign(id, CachedChapter{id, std::move(chapter.title),
                                                      std::move(chapter.content), std::move(hash)});
  }
  return cache;
}

// A null pointer without an error means the chapter is not live or lies outside the loaded
// positions, such as another draft when only the main one was loaded. A cached text is not read
// again, so a cache kept across an edit would go on checking the old text.
std::expected<const CachedChapter*, AppError> cached_live_chapter(ChapterCache& cache,
                                                                  std::int64_t chapter_id) {
  if (!cache.positions.index.contains(chapter_id)) return nullptr;
  if (auto it = cache.chapters.find(chapter_id); it != cache.chapters.end()) return &it->second;
  auto row = db::query_one(
      *cache.conn, "SELECT id, title, content FROM live_chapters WHERE id = ?1",
      [](const db::Statement& r) {
        return CachedChapter{r.int64(0), r.text(1), r.text(2), {}};
      },
      chapter_id);
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return nullptr;
  (*row)->source_hash = text::source_hash((*row)->content);
  auto [it, _] = cache.chapters.emplace(chapter_id, std::move(**row));
  return &it->second;
}

std::expected<SourceInput, std::string> read_source_input(const json::Json& value) {
  static const json::Field<SourceInput> kFields[] = {
      json::field<&SourceInput::chapter_id>("chapterId"),
      json::field<&SourceInput::start>("start"),
      json::field<&SourceInput::quote>("quote"),
  };
  return json::read_record<SourceInput>(value, "struct SourceInput", kFields,
                                        {.closed = false, .sequence = true});
}

// Does not search: the passage comes back only if its quote stands at exactly its own offsets.
// Title and hash are then taken from the chapter as it is now, and `unique` tells whether the
// quote occurs just once in it.
std::optional<CheckedPassage> relocate_registered_passage(const CachedChapter& chapter,
                                                          const PassageRecord& passage) {
  if (!stands_at(chapter, passage)) return std::nullopt;
  CheckedPassage checked;
  static_cast<PassageRecord&>(checked) = passage;
  checked.chapter_title = chapter.title;
  checked.source_hash = chapter.source_hash;
  checked.unique = find_unique_occurrence(chapter.content, passage.quote).has_value();
  return checked;
}

std::expected<CheckedPassage, AppError> check_selected_passage(ChapterCache& cache,
                                                               const SourceInput& input) {
  auto chapter = cached_live_chapter(cache, input.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::unexpected(AppError::chapter_not_found());
  const std::uint64_t length = text::utf16_length(input.quote);
  // Offsets count UTF-16 units, so the end is start plus length and must not wrap. With a start
  // one below the maximum and a quote of 3 units, the sum would come out as 1.
  if (input.start > std::numeric_limits<std::uint64_t>::max() - length) {
    return std::unexpected(text_error(kPassageChanged));
  }
  auto checked = relocate_registered_passage(
      **chapter, PassageRecord{(*chapter)->title, input.quote, input.chapter_id, input.start,
                               input.start + length});
  if (!checked) return std::unexpected(text_error(kPassageChanged));
  return std::move(*checked);
}

std::expected<CheckedPassage, AppError> confirm_registry_passage(ChapterCache& cache,
                                                                 const PassageRecord& passage) {
  auto chapter = cached_live_chapter(cache, passage.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  // Unlike a fresh selection, a registered passage whose chapter is gone is reported as changed,
  // not as a missing chapter.
  if (!*chapter) return std::unexpected(text_error(kPassageChanged));
  auto checked = relocate_registered_passage(**chapter, passage);
  if (!checked) return std::unexpected(text_error(kPassageChanged));
  return std::move(*checked);
}

std::optional<PassageRecord> locate_anchor_quote(const AnchorRow& anchor,
                                                 const CachedChapter& chapter) {
  if (anchor.position) {
    const auto& p = *anchor.position;
    PassageRecord at{chapter.title, p.quote, anchor.chapter_id, p.start_offset, p.end_offset};
    if (p.source_hash == chapter.source_hash && p.start_offset < p.end_offset &&
        stands_at(chapter, at)) {
      return at;
    }
    // The stored position was taken on another text; the registration is
    // only trusted when it was taken on this one.
    if (anchor.source_hash != chapter.source_hash) return std::nullopt;
  }
  // Reached without a stored position, or when that position fails but the registration was taken
  // on this very text. If the position was taken on text B and the registration on A, a chapter
  // back at A is searched here, while one now at C has already given none.
  return relocate_in(anchor, chapter);
}

std::expected<std::optional<PassageRecord>, AppError> locate_registry_anchor(
    const AnchorRow& anchor, ChapterCache& cache) {
  // An anchor whose chapter reference is empty or names another chapter counts as not found, and
  // no text is loaded for it.
  if (!anchor.chapter_ref || *anchor.chapter_ref != anchor.chapter_id) {
    return std::optional<PassageRecord>();
  }
  auto chapter = cached_live_chapter(cache, anchor.chapter_id);
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  if (!*chapter) return std::optional<PassageRecord>();
  return locate_anchor_quote(anchor, **chapter);
}

std::expected<AnchorRow, AppError> load_registry_anchor(db::Connection& conn,
                                                        std::int64_t anchor_id) {
  static const std::string kQuery = "SELECT " + std::string(kAnchorRowColumns) +
                                    std::string(kAnchorRowsFrom) + " WHERE a.id = ?1";
  auto st = db::bound(conn, kQuery, anchor_id);
  if (!st) return std::unexpected(std::move(st.error()));
  auto rows = collect_anchor_rows(*st);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // No row means the caller holds an id the registry no longer has, so its view is reported as
  // stale.
  if (rows->empty()) return std::unexpected(text_error(kRegistryStale));
  return std::move(rows->front());
}

std::expected<std::vector<AnchorRow>, AppError> load_all_anchor_rows(db::Connection& conn,
                                                                     std::string_view query) {
  auto stmt = prepare_anchor_query(conn, query, 0);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  return collect_anchor_rows(*stmt);
}

}  // namespace quillstead::foreshadow
