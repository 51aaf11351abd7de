#include "commands/foreshadow/registry/view_commands.h"

#include <mutex>
#include <string>

#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

std::string hex_token(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xf]);
    value >>= 4;
  } while (value != 0);
  return out;
}

CommandResult answer_view(std::expected<foreshadow::RegistryView, AppError> view) {
  if (!view) return lib::fail(std::move(view.error()));
  auto out = lib::answer_writer();
  foreshadow::write_registry_view(out, *view);
  return std::move(out).finish();
}

CommandResult foreshadow_registry(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return answer_view(open_registry_view(ctx.shell.state<session::AppState>(), args->book_path,
                                        args->active_draft, std::nullopt));
}

CommandResult foreshadow_chapter_registry(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  return answer_view(open_registry_view(ctx.shell.state<session::AppState>(), args->book_path,
                                        args->active_draft, *chapter));
}

}  // namespace

std::expected<foreshadow::RegistryView, AppError> open_registry_view(
    session::AppState& state, std::string_view book_path, std::int64_t active_draft_id,
    std::optional<std::int64_t> chapter) {
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, book_path, active_draft_id);
  if (!book) return std::unexpected(book.error());
  if ((*book)->session.closing) return std::unexpected(AppError::book_changed());
  auto view = foreshadow::load_registry_view((*book)->conn, chapter);
  if (!view) return std::unexpected(view.error());
  auto& token = (*book)->registry_session;
  if (!token) token = hex_token(foreshadow::take_foreshadow_counter());
  view->session = *token;
  return view;
}

void register_foreshadow_view_commands(lib::CommandTable& table) {
  table.add("foreshadow_registry", &foreshadow_registry);
  table.add("foreshadow_chapter_registry", &foreshadow_chapter_registry);
}

}  // namespace quillstead::commands
