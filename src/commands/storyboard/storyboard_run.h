// The storyboard run: the episode's assets when planned, then each chosen
// scene, one model request at a time, each accepted result checked and
// stored at once under the book lock, progress sent as events. A cancel or
// a closed book ends it as cancelled; what was stored stays.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "error/app_error.h"
#include "llm/provider.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "screenplay/storyboard/material.h"
#include "screenplay/storyboard/prompts.h"
#include "session/app_state.h"
#include "work/open_book.h"

namespace quillstead::commands {

// What every check of the run compares with the open book.
struct StoryboardRunCheck {
  std::string book_path;
  std::int64_t draft_id = 0;
  work::BookToken token;  // the opening the run started on
  std::string run_id;
  std::int64_t episode_id = 0;
  std::string source_hash;
};

struct StoryboardRunInputs {
  ai::llm::SharedProvider client;
  screenplay::storyboard::EpisodeMaterial material;
  screenplay::storyboard::Target target;
  std::optional<screenplay::storyboard::Assets> assets;
  std::uint64_t total = 0;
  bool include_assets = false;
  StoryboardRunCheck check;
  runtime::CancelFlag cancel;
};

enum class RunEnd { Completed, Cancelled };

std::expected<RunEnd, AppError> run_storyboard(platform::Shell& shell, session::AppState& state,
                                               StoryboardRunInputs& run);

using StoryboardStore = std::function<std::expected<void, AppError>(db::Connection&)>;
// Under the book lock: the same book, draft and opening, the run still
// registered, the episode unchanged; then `store`. `paid`: the result of a
// request already answered, which a cancel that came while it was on its way
// does not throw away (every other check still holds).
std::expected<void, AppError> check_run_and_store(session::AppState& state,
                                                  const StoryboardRunCheck& check, bool paid,
                                                  const StoryboardStore& store);

// Empties the registry when it still holds this run of this opening.
void release_storyboard_run(session::AppState& state, const StoryboardRunCheck& check);

inline constexpr std::string_view kRunCancelled = "分镜转换已取消";

}  // namespace quillstead::commands
