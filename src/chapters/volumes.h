// The volumes of the main novel draft and the order of chapters. Every
// statement that names a volume or moves a chapter keeps to draft 1, whatever
// draft is shown; only the renumbering of a volume's chapters takes any
// volume by id. Each write either happens whole or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chapters/catalogue.h"
#include "db/sqlite.h"
#include "error/app_error.h"

namespace quillstead::chapters {

// Appends "第{n}卷" with the first free n from the count of volumes plus one.
std::expected<CatalogueVolume, AppError> create_volume(db::Connection& conn);

// Trimmed, "无题" when nothing is left; VolumeNotFound unless a volume of
// draft 1. Answers the stored title.
std::expected<std::string, AppError> rename_volume(db::Connection& conn, std::int64_t volume_id,
                                                   std::string_view title);

// Refused with VolumeNotEmpty while any live chapter row names the volume;
// its deleted chapters are left without a volume.
std::expected<void, AppError> delete_volume(db::Connection& conn, std::int64_t volume_id);

// To one below the smallest or one above the largest sort of the volume,
// deleted chapters and the chapter itself counted.
std::expected<void, AppError> move_chapter(db::Connection& conn, std::int64_t chapter_id,
                                           std::int64_t volume_id, bool to_start);

// Renumbers the live chapters of the volume (none: the draft-1 chapters in no
// volume) 0, 1, 2 … in the given order, which must name each exactly once.
std::expected<void, AppError> reorder_chapters(db::Connection& conn,
                                               std::optional<std::int64_t> volume_id,
                                               std::span<const std::int64_t> ordered_ids);

// Whether `ordered` is a permutation of `live`.
bool is_permutation_of(std::span<const std::int64_t> ordered, std::span<const std::int64_t> live);

}  // namespace quillstead::chapters
