/*
 * Turns picked chapter ids into a run of chapters with a fingerprint of their text. The ids are
 * checked against the book order in memory first, so the database is read only for a consecutive
 * run inside one draft. The fingerprint is taken over the very rows that query returned, so it
 * describes the text handed on.
 */
#include "foreshadow_scan/source/picked_chapters.h"

#include <array>

#include "text/hash.h"

namespace quillstead::ai::foreshadow {

namespace {

// Feeds the number in low byte first, so the hash is the same on any host byte order.
std::uint64_t hash_u64(std::uint64_t state, std::uint64_t value) {
  std::array<char, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  }
  return text::fnv1a64(std::string_view(bytes.data(), bytes.size()), state);
}

// The length goes in first, so title "ab" with content "c" hashes differently from "a" with "bc".
std::uint64_t hash_sized(std::uint64_t state, std::string_view bytes) {
  return text::fnv1a64(bytes, hash_u64(state, bytes.size()));
}

// The json_each key is the array index, so the rows come back in the order of the ids.
constexpr std::string_view kPickedChaptersSql =
    "SELECT c.id, c.title, c.content FROM json_each(?1) picked\n"
    "  JOIN live_chapters c ON c.id = picked.value\n"
    "  WHERE c.deleted_at IS NULL ORDER BY CAST(picked.key AS INTEGER)";

}  // namespace

std::string scan_fingerprint(std::span<const PickedChapter> chapters) {
  std::uint64_t h = text::kFnvOffsetBasis;
  for (const auto& chapter : chapters) {
    h = hash_u64(h, 8);
    h = hash_u64(h, static_cast<std::uint64_t>(chapter.id));
    h = hash_sized(h, chapter.title);
    h = hash_sized(h, chapter.content);
  }
  return text::hex16(h);
}

std::string chapter_ids_json(std::span<const std::int64_t> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(ids[i]);
  }
  out.push_back(']');
  return out;
}

std::expected<std::optional<PickedChapters>, AppError> load_picked_chapters(
    const quillstead::foreshadow::ChapterPositions& positions, db::Connection& conn,
    std::span<const std::int64_t> ids) {
  using Out = std::optional<PickedChapters>;
  if (ids.empty() || positions.order.empty()) return Out{};
  const auto first = positions.index.find(ids.front());
  if (first == positions.index.end()) return Out{};
  const std::size_t start = first->second.position;
  const std::int64_t draft = first->second.draft_id;
  // Keeps start + i inside the order in the loop below.
  if (ids.size() > positions.order.size() - start) return Out{};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (positions.order[start + i] != ids[i]) return Out{};
  }
  if (positions.index.at(ids.back()).draft_id != draft) return Out{};

  auto rows = db::query_all(
      conn, kPickedChaptersSql,
      [](const db::Statement& row) {
        return PickedChapter{row.get<std::int64_t>(0), row.get<std::string>(1),
                             row.get<std::string>(2)};
      },
      chapter_ids_json(ids));
  if (!rows) return std::unexpected(std::move(rows.error()));
  // A chapter deleted since the positions were taken yields no row, and the whole run is then
  // refused rather than shortened.
  if (rows->size() != ids.size()) return Out{};
  PickedChapters picked;
  picked.fingerprint = scan_fingerprint(*rows);
  picked.chapters = std::move(*rows);
  return Out{std::move(picked)};
}

}  // namespace quillstead::ai::foreshadow
