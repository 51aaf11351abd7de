// The novel's weave as a screenplay adapted from it reads it: the novel's
// document, its chapters in reading order, and for every chapter the tellings
// it narrates, found by the author's anchor, by the chapter's story arc, or by
// its place in the reading order, in that order of trust.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "weave/clock.h"
#include "weave/script_story.h"

namespace quillstead::ai::script_weave {

using DiradWeaveContext = weave::NovelWeaveContext;

// The top-level arc a reading-order part belongs to: "manuscript-part-{T}",
// or that id with "-" and digits after it.
std::optional<std::int64_t> arc_part_owner(std::string_view part_id);

// Only reads; the connection (read-only, the book's main file) is the
// caller's. The novel is draft 1.
std::expected<DiradWeaveContext, AppError> load_weave_context(db::Connection& conn,
                                                              const weave::WeaveClock& clock = {});

}  // namespace quillstead::ai::script_weave
