// The frame every registry edit runs in: the open book, its draft and the
// registry view's session are checked under the open-book lock, the edit
// step runs in one transaction between two captures of the registry rows,
// and an edit that changed rows is kept in the book's history under the
// undo token its answer carries.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow/history.h"
#include "json/args.h"
#include "json/value.h"
#include "lib/dispatch.h"
#include "lib/record_arg.h"
#include "session/app_state.h"

namespace quillstead::commands {

struct RegistryEditArgs {
  std::string book_path;
  std::int64_t active_draft_id = 0;
  // The registry view's token; absent for the scan-review callers, which
  // check the scan report instead.
  std::optional<std::string> session;
};

// Reads `bookPath`, `activeDraftId` and `session`, all required; the error
// is the shell's argument text.
std::expected<RegistryEditArgs, std::string> read_registry_edit_args(
    const lib::CommandContext& ctx);

struct UndoToken {
  std::uint64_t id = 0;
};

// The edit itself, on the book connection inside the frame's transaction.
// A step that has a result stores it through a reference it captured.
using RegistryEditStep = std::function<std::expected<void, AppError>(db::Connection&)>;

// Runs `step` in the frame. The token is none when no captured row changed;
// a failure anywhere leaves the book, the history and the counter as they
// were.
std::expected<std::optional<UndoToken>, AppError> run_registry_edit(
    session::AppState& state, const RegistryEditArgs& args, foreshadow::RegistryTableSet set,
    const RegistryEditStep& step);

// Runs `step` in the frame on the registry's own tables.
inline std::expected<std::optional<UndoToken>, AppError> run_registry_edit(
    lib::CommandContext& ctx, const RegistryEditArgs& args, const RegistryEditStep& step) {
  return run_registry_edit(ctx.shell.state<session::AppState>(), args,
                           foreshadow::RegistryTableSet::Registry, step);
}

// An edit of the registry's own tables whose step answers a value: the value
// and the token.
template <class T>
struct RegistryEdit {
  T result;
  std::optional<UndoToken> undo;
};

template <class Step>
auto run_registry_step(lib::CommandContext& ctx, const RegistryEditArgs& args, Step&& step)
    -> std::expected<
        RegistryEdit<typename std::invoke_result_t<Step&, db::Connection&>::value_type>, AppError> {
  using T = typename std::invoke_result_t<Step&, db::Connection&>::value_type;
  std::optional<T> result;
  auto undo =
      run_registry_edit(ctx, args, [&](db::Connection& conn) -> std::expected<void, AppError> {
        auto value = step(conn);
        if (!value) return std::unexpected(std::move(value.error()));
        result = std::move(*value);
        return {};
      });
  if (!undo) return std::unexpected(std::move(undo.error()));
  if (!result) return std::unexpected(AppError::database("registry edit answered no result"));
  return RegistryEdit<T>{std::move(*result), *undo};
}

// {"result":null,"undo":U}, U the token {"id":I} or null.
json::OrderedJson registry_result_json(std::optional<UndoToken> undo);
// {"result":N,"undo":U}.
json::OrderedJson registry_edit_answer(std::int64_t result, std::optional<UndoToken> undo);
// The member "undo" alone, for answers whose result is a record of their own.
json::OrderedJson registry_undo_json(std::optional<UndoToken> undo);

// The undo and redo commands.
void register_registry_history_commands(lib::CommandTable& table);

}  // namespace quillstead::commands
