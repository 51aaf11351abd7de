// The material of one episode and its storyboard view, kept per book
// connection between calls: the storyboard page reads them on every refresh
// and export, while the script, the cards and the stored storyboard change
// far less often.
#pragma once

#include <cstdint>
#include <memory>

#include "db/sqlite.h"
#include "json/writer.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/view.h"

namespace quillstead::screenplay::storyboard {

// load_episode_material(conn, draft_id, chapter_id), shared while no row it
// is read from changed through this connection and nothing was committed
// through another; built afresh inside a write transaction, whose changes
// could yet be taken back. Failures are never kept.
db::Result<std::shared_ptr<const EpisodeMaterial>> kept_episode_material(db::Connection& conn,
                                                                         std::int64_t draft_id,
                                                                         std::int64_t chapter_id);

// build_storyboard_view of the kept material, itself kept while that
// material is shared and no stored storyboard row changed in between.
db::Result<std::shared_ptr<const StoryboardView>> kept_storyboard_view(db::Connection& conn,
                                                                       std::int64_t draft_id,
                                                                       std::int64_t chapter_id);
// storyboard_read's answer: write_storyboard_view of that view, kept beside
// it; after a change, written again only in the parts whose rows changed
// (write_storyboard_answer with the last answer's parts).
db::Result<json::JsonText> kept_storyboard_answer(db::Connection& conn, std::int64_t draft_id,
                                                  std::int64_t chapter_id);

}  // namespace quillstead::screenplay::storyboard
