// Storing one chapter's structure analysis: the still-current check that
// guards every model call and the save, the consistency gate of a result,
// the one-transaction save into `ai_chapter_structures`, and the carry of
// writing-frame ids onto re-analysed stages.
//
// A chapter counts as unchanged while its letters and digits, its `manual`
// flag, its ignore generation and its structure revision are those its input
// was built on; punctuation, spacing and line breaks never make it stale.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "llm/provider.h"
#include "structure/stages.h"
#include "structure/structure_input.h"

namespace quillstead::ai::structure {

inline constexpr std::string_view kSaveRangeText = "章节主结构或读者心理范围不对";

// How one part (main structure or reader moods) of a chapter went.
struct PartOutcome {
  enum class Kind : std::uint8_t { NotRun, Done, Failed };
  Kind kind = Kind::NotRun;
  std::optional<llm::LlmError> failure;  // set when failed

  static PartOutcome done() { return {Kind::Done, std::nullopt}; }
  static PartOutcome not_run() { return {Kind::NotRun, std::nullopt}; }
  static PartOutcome failed(llm::LlmError e) { return {Kind::Failed, std::move(e)}; }
  bool is_done() const { return kind == Kind::Done; }
};

struct StructureResult {
  std::vector<ChapterStage> stages;  // on the normalised content of the input
  PartOutcome primary;
  PartOutcome mood;
};

// True while the chapter is unchanged since `input` was built; false when it
// changed or is gone. Fails only with a database error.
std::expected<bool, AppError> load_chapter_for_structure(const StructureInput& input,
                                                         db::Connection& conn);

// Runs its argument on the book the run started on, under the open-book
// lock; false when that book is no longer open.
using BookRead = std::function<bool(const std::function<bool(db::Connection&)>&)>;

// The still-current check as the model calls use it; a database error
// counts as changed.
bool structure_input_is_current(const BookRead& book, const StructureInput& input);

// True when the row was written; false when nothing was written because the
// chapter changed, was deleted or is not a chapter of draft 1. A result that
// breaks the gate fails with kSaveRangeText and writes nothing.
std::expected<bool, AppError> save_chapter_structure(db::Connection& conn,
                                                     const StructureInput& input,
                                                     const StructureResult& result);

// Gives titled new stages the frame ids of the old stages they correspond
// to (slot key, then title, then range), and fresh ids to the rest.
std::expected<void, AppError> carry_frame_ids(db::Connection& conn,
                                              const std::vector<ChapterStage>& old_stages,
                                              std::vector<ChapterStage>& new_stages);

}  // namespace quillstead::ai::structure
