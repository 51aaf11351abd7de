// The chapter of a new episode, made before any of its scenes are written:
// state 'generating', the novel text it is made from, its fidelity and, for
// an episode of the plan, its outline and the pending body from which an
// interrupted run is repaired.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "convert/conversion_job.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/source.h"

namespace quillstead::convert {

inline constexpr std::string_view kNotScriptDraftText = "请选择一份剧本稿";
inline constexpr std::string_view kPendingUnsavedText = "无法保存待写集";

// Inside the caller's transaction; the id of the new chapter.
std::expected<std::int64_t, AppError> create_script_chapters(const ConversionJob& job,
                                                             db::Connection& conn,
                                                             std::int64_t draft_id);

// The same in a BEGIN IMMEDIATE … COMMIT of its own.
std::expected<std::int64_t, AppError> commit_episode_chapters(const ConversionJob& job,
                                                              db::Connection& conn,
                                                              std::int64_t draft_id);

// Stores the outline scenes and the status of an episode's adaptation;
// "请选择一份剧本稿" for a chapter outside a screenplay draft.
std::expected<void, AppError> save_outline(db::Connection& conn, std::int64_t chapter_id,
                                           const std::vector<script::OutlineScene>& scenes,
                                           std::string_view status);

// "第{n}集 · {name without its 第…章}", or "第{n}集" when nothing is left.
std::string episode_title(std::uint32_t n, std::string_view name);

std::expected<std::string, AppError> source_chapter_ids_json(
    const std::vector<script::SourcePart>& parts);

}  // namespace quillstead::convert
