// The chapter anchors of a screenplay draft's system-made tellings, laid
// again after each save of the draft's weave, and the events a save removed
// so that the novel's tellings do not bring them back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "weave/document.h"

namespace quillstead::weave {

inline constexpr std::string_view kRemovedTellingKey = "script_telling_removed:";

// The chapter id of a "dirad-telling-<id>-…" or "episode-telling-<id>-…"
// telling; none for every other id.
std::optional<std::int64_t> parse_telling_chapter_id(std::string_view telling_id);

// Inside the caller's BEGIN IMMEDIATE, right after a save that answered
// "saved"; changes only chapter_weave_anchors and the removed-event keys.
std::expected<void, AppError> sync_weave_anchors(db::Connection& conn, const Document& before,
                                                 const Document& after, std::int64_t draft_id);

}  // namespace quillstead::weave
