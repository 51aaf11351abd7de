// The keys under which the author's ignored quality reminders are kept (a
// settings row "script_quality:<chapter>:<hash>" with the value '1'), and the
// source signature of an episode that keeps a key stable while the episode's
// text is edited elsewhere.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "script/conversion_undo.h"

namespace quillstead::script {

inline constexpr std::string_view kQualityKeyPrefix = "script_quality:";

// The fingerprint of where the episode came from: its source chapter, range
// and snapshot. Edits to the episode's own lines leave it unchanged.
std::string episode_source_signature(const ScriptEpisode& episode);

// "script_quality:<chapter>:<16 hex digits>" over the signature, the scene,
// the line ("None" or "Some(n)") and the message.
std::string quality_key(std::int64_t chapter_id, std::string_view source_signature,
                        std::string_view scene_id, std::optional<std::uint64_t> block,
                        std::string_view message);
// The same key written over `out`, whose room is kept for the next.
void write_quality_key(std::string& out, std::int64_t chapter_id, std::string_view source_signature,
                       std::string_view scene_id, std::optional<std::uint64_t> block,
                       std::string_view message);

// The same in two steps for the many keys of one scene: the hash's state
// after the signature and the scene, then each key from that state.
std::uint64_t quality_key_scene_state(std::string_view source_signature, std::string_view scene_id);
void write_quality_key_from(std::string& out, std::int64_t chapter_id, std::uint64_t scene_state,
                            std::optional<std::uint64_t> block, std::string_view message);

// What script_quality_ignore accepts: 15 to 140 bytes beginning with the prefix.
bool is_quality_key(std::string_view key);

// Removes the ignored reminders of chapters that are no longer live in this
// file, so the rows do not outlast their episodes.
std::expected<void, AppError> drop_stale_quality_keys(db::Connection& conn);

}  // namespace quillstead::script
