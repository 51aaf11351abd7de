/*
 * Turns three page commands into edits of one chapter's stages. Each handler reads and checks all
 * its arguments first and only then calls with_book, so a malformed call never takes the book
 * lock. with_book confirms that the page's book and draft are the open ones, runs the matching
 * st:: function on the connection and turns its result into the JSON answer.
 */
#include "commands/structure/stage_commands.h"

#include <mutex>
#include <optional>

#include "session/app_state.h"
#include "session/book_access.h"
#include "structure/stage_edits.h"

namespace quillstead::commands {

using session::AppState;
using session::checked_book;

namespace {

namespace st = ai::structure;
using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

// The arguments all three commands share. The path and the draft id only serve the check of the
// open book; the chapter id and the content go on to the edit.
struct StageArgs {
  std::string book_path;
  std::int64_t active_draft = 0;
  std::int64_t chapter_id = 0;
  std::string content;
};

// Stops at the first argument that is missing or of the wrong type, so the error text speaks of
// one argument at a time.
std::expected<StageArgs, std::string> stage_args(CommandContext& ctx) {
  auto path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return std::unexpected(path.error());
  auto active = required_arg<std::int64_t>(ctx.args, ctx.name, "activeDraftId");
  if (!active) return std::unexpected(active.error());
  auto chapter = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return std::unexpected(chapter.error());
  auto content = required_arg<std::string>(ctx.args, ctx.name, "content");
  if (!content) return std::unexpected(content.error());
  return StageArgs{std::move(*path), *active, *chapter, std::move(*content)};
}

// Missing or null: absent, which is a state of its own (no structure).
std::expected<std::optional<st::StageSnapshot>, std::string> snapshot_arg(CommandContext& ctx,
                                                                          std::string_view key) {
  // Two layers: the outer one fails on a bad argument, the inner one is empty when there is no
  // value. `**raw` below is thus the JSON itself.
  auto raw = optional_arg<nlohmann::json>(ctx.args, ctx.name, key);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw) return std::optional<st::StageSnapshot>{};
  auto snapshot = st::read_stage_snapshot(**raw);
  // Names the key, so that restore_chapter_stages can report whether `expected` or `snapshot` was
  // malformed.
  if (!snapshot) return std::unexpected(json::invalid_args_text(ctx.name, key, snapshot.error()));
  return std::optional<st::StageSnapshot>(std::move(*snapshot));
}

// Runs `body` on the open book's connection under the open-book lock, held
// until the answer is built; the JSON text is made after it is let go.
template <class Body>
CommandResult with_book(CommandContext& ctx, const StageArgs& args, Body body) {
  // Declared outside the block so that it outlives the lock. The starting error is only a
  // placeholder: either `body` overwrites it, or the function has already returned with the book's
  // error.
  std::expected<st::StageEditResult, AppError> result = std::unexpected(AppError::no_book_open());
  {
    auto& state = ctx.shell.state<AppState>();
    std::lock_guard lock(state.book_slot.mutex);
    auto book = checked_book(state, args.book_path, args.active_draft);
    if (!book) return lib::fail(book.error());
    result = body((*book)->conn);
  }
  if (!result) return lib::fail(result.error());
  return lib::OrderedJson(st::stage_edit_result_json(*result));
}

CommandResult save_chapter_stages(CommandContext& ctx) {
  auto args = stage_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto raw = required_arg<nlohmann::json>(ctx.args, ctx.name, "stages");
  if (!raw) return lib::fail_text(raw.error());
  auto stages = st::deserialize_chapter_stages(*raw);
  if (!stages) return lib::fail_text(json::invalid_args_text(ctx.name, "stages", stages.error()));
  auto raw_merge = optional_arg<nlohmann::json>(ctx.args, ctx.name, "frameMerge");
  if (!raw_merge) return lib::fail_text(raw_merge.error());
  // Stays empty when frameMerge is absent, and is passed on that way. A value that is present but
  // malformed fails the command instead of being dropped.
  std::optional<st::FrameMerge> merge;
  if (*raw_merge) {
    auto read = st::read_frame_merge(**raw_merge);
    if (!read) return lib::fail_text(json::invalid_args_text(ctx.name, "frameMerge", read.error()));
    merge = std::move(*read);
  }
  return with_book(ctx, *args, [&](db::Connection& conn) {
    // `stages` is moved out here, which relies on with_book calling its body no more than once.
    return st::save_chapter_stages(conn, args->chapter_id, args->content, std::move(*stages),
                                   merge);
  });
}

CommandResult resume_chapter_stages(CommandContext& ctx) {
  auto args = stage_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return with_book(ctx, *args, [&](db::Connection& conn) {
    return st::resume_chapter_stages(conn, args->chapter_id, args->content);
  });
}

CommandResult restore_chapter_stages(CommandContext& ctx) {
  auto args = stage_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto expected = snapshot_arg(ctx, "expected");
  if (!expected) return lib::fail_text(expected.error());
  auto snapshot = snapshot_arg(ctx, "snapshot");
  if (!snapshot) return lib::fail_text(snapshot.error());
  return with_book(ctx, *args, [&](db::Connection& conn) {
    // Either snapshot may be empty, which stands for a chapter without structure. Both are passed
    // on as they are, so that state can be expected as well as restored.
    return st::restore_chapter_stages(conn, args->chapter_id, args->content, *expected, *snapshot);
  });
}

}  // namespace

void register_stage_commands(lib::CommandTable& table) {
  table.add("save_chapter_stages", save_chapter_stages);
  table.add("resume_chapter_stages", resume_chapter_stages);
  table.add("restore_chapter_stages", restore_chapter_stages);
}

}  // namespace quillstead::commands
