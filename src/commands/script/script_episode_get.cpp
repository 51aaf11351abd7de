#include "commands/script/script_episode_get.h"

#include <optional>
#include <string>

#include "convert/episode_answer.h"
#include "json/args.h"
#include "json/writer.h"
#include "session/book_access.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult script_episode_get(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto episode_id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "episodeId");
  if (!episode_id) return lib::fail_text(episode_id.error());
  std::optional<convert::EpisodeView> view;
  auto loaded = session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // The book file's own connection, kept open with the book, reads the novel.
    auto main = work::main_file_connection(book);
    auto got = convert::load_episode_for_conversion(args->book_path, book.script_run.get(),
                                                    book.conn, *episode_id, main ? *main : nullptr);
    if (!got) return lib::fail(std::move(got.error()));
    // The page edits the episode in the draft it shows; one of another
    // draft kept in the same file is not there.
    if (got->episode().draft_id != args->active_draft)
      return lib::fail(AppError::script("找不到这一集，它可能已被删除"));
    view = std::move(*got);
    return lib::OrderedJson(nullptr);
  });
  if (!loaded) return loaded;
  // Written once the lock is let go: the view no longer needs the book.
  // With the envelope's room in front: the bridge wraps it without a copy.
  auto text = convert::write_script_episode(std::move(*view), lib::answer_writer());
  if (!text) return lib::fail(std::move(text.error()));
  return std::move(*text);
}

}  // namespace

void register_script_episode_get_command(lib::CommandTable& table) {
  table.add("script_episode_get", script_episode_get);
}

}  // namespace quillstead::commands
