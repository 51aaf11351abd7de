// A run of chapters chosen in the catalogue for a foreshadow scan, and its
// fingerprint: the scan, its estimate and its report are valid only while
// the run is exactly the text that was fingerprinted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/passages.h"

namespace quillstead::ai::foreshadow {

struct PickedChapter {
  std::int64_t id = 0;
  std::string title;
  std::string content;
  friend bool operator==(const PickedChapter&, const PickedChapter&) = default;
};

struct PickedChapters {
  std::vector<PickedChapter> chapters;  // in the chosen order
  std::string fingerprint;
};

// 16 lower-case hex digits of FNV-1a over each chapter's id, title and
// content, each behind its length; an empty run gives the offset basis.
std::string scan_fingerprint(std::span<const PickedChapter> chapters);

// The chapters when `ids` are, in order, consecutive chapters of one draft in
// the book order of `positions`, all still live; none otherwise.
std::expected<std::optional<PickedChapters>, AppError> load_picked_chapters(
    const quillstead::foreshadow::ChapterPositions& positions, db::Connection& conn,
    std::span<const std::int64_t> ids);

// The ids as a JSON array text of integers.
std::string chapter_ids_json(std::span<const std::int64_t> ids);

}  // namespace quillstead::ai::foreshadow
