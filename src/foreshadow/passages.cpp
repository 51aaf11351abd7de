#include "foreshadow/passages.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foreshadow/registry_base.h"
#include "json/fields.h"
#include "text/hash.h"
#include "text/utf8.h"

namespace quillstead::foreshadow {
namespace {

constexpr std::size_t kMarkEvery = 64;  // characters

const Utf16Marks& marks_of(const CachedChapter& chapter) {
  if (chapter.marks) return *chapter.marks;
  Utf16Marks marks;
  const std::string_view text = chapter.content;
  std::size_t pos = 0;
  std::size_t units = 0;
  for (std::size_t n = 0; pos < text.size(); ++n) {
    if (n % kMarkEvery == 0) {
      marks.units.push_back(units);
      marks.bytes.push_back(pos);
    }
    units += text::utf16_units(text::decode_utf8_fast(text, pos));
  }
  chapter.marks = std::move(marks);
  return *chapter.marks;
}

// text::byte_of_utf16 on the chapter's text, walked from the nearest mark.
std::optional<std::size_t> byte_of_units(const CachedChapter& chapter, std::uint64_t at) {
  const auto& marks = marks_of(chapter);
  const std::string_view text = chapter.content;
  const auto after = std::upper_bound(marks.units.begin(), marks.units.end(), at);
  std::size_t pos = 0;
  std::size_t units = 0;
  if (after != marks.units.begin()) {
    const auto k = static_cast<std::size_t>(after - marks.units.begin()) - 1;
    pos = marks.bytes[k];
    units = marks.units[k];
  }
  while (units < at) {
    if (pos >= text.size()) return std::nullopt;
    units += text::utf16_units(text::decode_utf8_fast(text, pos));
  }
  if (units != at) return std::nullopt;  // inside a surrogate pair
  return pos;
}

// text::utf16_of_byte on the chapter's text, walked from the nearest mark.
std::optional<std::uint64_t> units_of_byte(const CachedChapter& chapter, std::size_t at) {
  const auto& marks = marks_of(chapter);
  const std::string_view text = chapter.content;
  const auto after = std::upper_bound(marks.bytes.begin(), marks.bytes.end(), at);
  std::size_t pos = 0;
  std::size_t units = 0;
  if (after != marks.bytes.begin()) {
    const auto k = static_cast<std::size_t>(after - marks.bytes.begin()) - 1;
    pos = marks.bytes[k];
    units = marks.units[k];
  }
  while (pos < at && pos < text.size()) {
    units += text::utf16_units(text::decode_utf8_fast(text, pos));
  }
  if (pos != at) return std::nullopt;
  return units;
}

// quote_matches_at on the chapter's text.
bool stands_at(const CachedChapter& chapter, const PassageRecord& passage) {
  if (text::is_blank(passage.quote)) return false;
  if (passage.end_offset < passage.start_offset ||
      passage.end_offset - passage.start_offset != text::utf16_length(passage.quote)) {
    return false;
  }
  const auto at = byte_of_units(chapter, passage.start_offset);
  if (!at || *at >= chapter.content.size()) return false;
  return std::string_view(chapter.content).substr(*at).starts_with(passage.quote);
}

// relocate_anchor on the chapter's text.
std::optional<PassageRecord> relocate_in(const AnchorPassage& passage,
                                         const CachedChapter& chapter) {
  PassageRecord candidate{chapter.title, passage.quote, passage.chapter_id, passage.start_offset,
                          passage.end_offset};
  if (passage.source_hash == chapter.source_hash) {
    if (stands_at(chapter, candidate)) return candidate;
    return std::nullopt;
  }
  if (!passage.unique_quote) return std::nullopt;
  const auto byte = find_unique_occurrence(chapter.content, passage.quote);
  if (!byte) return std::nullopt;
  const auto start = units_of_byte(chapter, *byte);
  if (!start) return std::nullopt;
  candidate.start_offset = *start;
  candidate.end_offset = *start + text::utf16_length(passage.quote);
  if (!stands_at(chapter, candidate)) return std::nullopt;
  return candidate;
}

}  // namespace

std::expected<ChapterPositions, AppError> load_chapter_positions(db::Connection& conn,
                                                                 bool main_draft_only) {
  // The book order of the chapter catalogue, read here on the layer below it.
  auto st =
      db::bound(conn,
                "SELECT c.id, c.draft_id FROM live_chapters c JOIN drafts d ON d.id = c.draft_id "
                "LEFT JOIN volumes v ON v.id = c.volume_id WHERE (?1 IS NULL OR c.draft_id = ?1) "
                "ORDER BY d.sort, d.id, v.id IS NULL, v.sort, v.id, c.sort, c.id",
                main_draft_only ? std::optional<std::int64_t>(1) : std::nullopt);
  if (!st) return std::unexpected(std::move(st.error()));
  ChapterPositions positions;
  auto walked = db::for_each_row(*st, [&](const db::Statement& row) {
    const std::int64_t id = row.int64(0);
    positions.index.emplace(id, ChapterPlace{row.int64(1), positions.order.size()});
    positions.order.push_back(id);
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  return positions;
}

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
    std::string hash = text::source_hash(chapter.content);
    const std::int64_t id = chapter.id;
    cache.chapters.insert_or_assign(id, CachedChapter{id, std::move(chapter.title),
                                                      std::move(chapter.content), std::move(hash)});
  }
  return cache;
}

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
  return relocate_in(anchor, chapter);
}

std::expected<std::optional<PassageRecord>, AppError> locate_registry_anchor(
    const AnchorRow& anchor, ChapterCache& cache) {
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
  if (rows->empty()) return std::unexpected(text_error(kRegistryStale));
  return std::move(rows->front());
}

std::expected<std::vector<AnchorRow>, AppError> load_all_anchor_rows(db::Connection& conn,
                                                                     std::string_view query) {
  auto stmt = conn.prepare(query);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), query.data(), static_cast<int>(query.size()), &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return std::unexpected(conn.last_error(SQLITE_ERROR));
  }
  const int parameters = sqlite3_bind_parameter_count(raw);
  sqlite3_finalize(raw);
  if (parameters != 0) {
    return std::unexpected(AppError::database("anchor query takes " + std::to_string(parameters) +
                                              " parameters instead of 0"));
  }
  return collect_anchor_rows(*stmt);
}

}  // namespace quillstead::foreshadow
