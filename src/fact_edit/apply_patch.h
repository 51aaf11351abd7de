// The fact edit engine: applies one patch to one draft inside a single write
// transaction and answers the patch that undoes it. Every before state must
// still describe the book exactly, or nothing is written.
#pragma once

#include <cstdint>
#include <expected>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "fact_edit/fact_patch.h"

namespace quillstead::facts {

struct PatchMode {
  // An undo or redo: facts may lie after the last written chapter, and plan
  // ordinals move onto chapters only when those have text.
  bool restore = false;
  // The patch opens a new item on a card, whose name must still be free.
  bool creating_lane = false;
};

// "这一章还没写，请改为计划" (集 outside draft 1).
std::string unwritten_chapter_text(std::int64_t draft_id);

std::expected<Patch, AppError> apply_fact_patch(db::Connection& conn, std::int64_t draft_id,
                                                Patch patch, PatchMode mode);

}  // namespace quillstead::facts
