// How a generated scene reaches the screenplay draft: one scene of the
// scene phase committed with the run's one-time write-back, or a rewritten
// scene that also moves every source range the episode keeps (scenes,
// blocks, the adaptation's offsets and snapshot, the chapter's snapshots)
// onto the novel's current text. And the people of a generated scene,
// which name novel cards, turned into the draft's own cards and ordered.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/run_state.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "lore_sync/episode_sync.h"
#include "screenplay/cast.h"
#include "screenplay/scene_sources.h"
#include "script/conversion_undo.h"
#include "script/episode_plan.h"
#include "script/scene_blocks.h"
#include "script/source.h"

namespace quillstead::convert {

// The book file as the novel it holds, read-only; none when it cannot be
// opened or its main draft is not the novel.
std::optional<db::Connection> open_novel_readonly(const std::string& book_path);

// The cast and block people in the draft's cards: through the copies'
// origins, a unique namesake or a unique person name; unmatched ids become
// names or are dropped, unmatched names stay names.
std::expected<script::Scene, AppError> map_scene_cast(db::Connection& conn, script::Scene scene,
                                                      const NovelSide& novel);
std::expected<script::Scene, AppError> map_scene_cast(db::Connection& conn, script::Scene scene,
                                                      const std::string& book_path);

// Sorts each new scene's cast by the draft's ranking of its people, the
// lead first. `plan`: the entry of the episode being completed, if any.
// `kept`, `plans`: the episodes' scenes and the plan's episodes a run keeps,
// read where they are not.
std::expected<void, AppError> order_scene_casts(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::vector<script::Scene>& scenes,
                                                NovelSide& novel, const script::EpisodePlan* plan,
                                                KeptEpisodeScenes* kept = nullptr,
                                                screenplay::KeptEpisodePlans* plans = nullptr);
std::expected<void, AppError> order_scene_casts(db::Connection& conn, std::int64_t draft_id,
                                                std::int64_t chapter_id,
                                                std::vector<script::Scene>& scenes,
                                                const std::string& book_path,
                                                const script::EpisodePlan* plan);

// One scene of the scene phase, in its own BEGIN IMMEDIATE with the
// write-back; the run changes only after the commit.
std::expected<void, AppError> commit_generated_scene(work::ScriptRun& slot, std::int64_t chapter_id,
                                                     script::Scene scene,
                                                     const lore_sync::EpisodeSyncInput* sync,
                                                     const std::string& book_path);

// The rewritten scene replaces its namesake, every other scene and block is
// re-anchored through `mapping`, the adaptation takes the current source,
// the chapter is rewritten (old text kept as a snapshot), the chapter's
// snapshots are re-anchored and `parts` stored: one BEGIN IMMEDIATE.
std::expected<void, AppError> rewrite_episode_scene(db::Connection& conn,
                                                    const script::ScriptEpisode& episode,
                                                    std::string_view current_text,
                                                    const screenplay::SourceMapping& mapping,
                                                    script::Scene scene,
                                                    const std::vector<script::SourcePart>& parts);

// The whole single-scene write: cast mapped and tidied, ordered, rewritten.
std::expected<void, AppError> write_rewritten_scene(
    db::Connection& conn, std::int64_t draft_id, const script::ScriptEpisode& episode,
    std::string_view current_text, const screenplay::SourceMapping& mapping, script::Scene scene,
    const std::vector<script::SourcePart>& parts, const std::string& book_path);

// Inside the caller's transaction; nothing for an empty list.
std::expected<void, AppError> store_source_parts(db::Connection& conn, std::int64_t chapter_id,
                                                 const std::vector<script::SourcePart>& parts);

std::set<std::string> person_name_set(const std::map<std::int64_t, std::string>& people);

}  // namespace quillstead::convert
