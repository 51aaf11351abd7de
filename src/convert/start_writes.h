// What a conversion start writes into the screenplay draft's file before
// the run begins: the author's choices as settings, the confirmed
// architecture and the undo record seeded from a safety copy of the file;
// and the novel's settings an episode carries for its card sync.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "screenplay/plan_record.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"

namespace quillstead::convert {

std::expected<void, AppError> upsert_setting(db::Connection& conn, std::string_view key,
                                             std::string_view value);

// "script_confirmed_architecture:{draft}" = [grouping, fidelity, proposal].
std::expected<void, AppError> save_confirmed_architecture(db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          screenplay::Grouping grouping,
                                                          script::Fidelity fidelity,
                                                          const screenplay::Proposal& proposal);

// The safety copy "转换前" of the draft file, taken on its own connection.
std::expected<std::filesystem::path, AppError> take_conversion_backup(
    db::Connection& conn, const std::filesystem::path& book_path,
    const std::filesystem::path& backup_root);

// The record that points at the copy, with the copy's setting signature,
// read on `copied`: the file the copy was taken of, unchanged since, whose
// connection has its schema loaded where one to the copy would not.
std::expected<script::ConversionUndo, AppError> seed_conversion_undo(
    const std::filesystem::path& copy, db::Connection& copied, bool synced);

// The draft's record when it lists the episode and can still be undone.
std::expected<std::optional<script::ConversionUndo>, AppError> undo_record_for_episode(
    db::Connection& conn, std::int64_t chapter_id);

// What the novel's settings are over an episode's source chapters, for the
// card sync of that episode; none when the first or the last chapter is not
// in the novel's reading order.
std::expected<std::optional<lore_sync::EpisodeSyncInput>, AppError> setting_range_snapshot(
    db::Connection& novel, const std::vector<std::int64_t>& chapter_ids);

}  // namespace quillstead::convert
