/*
 * Serves one episode's kept storyboard, either as ready JSON text or as Markdown handed to the
 * platform with its target path. Both handlers read their arguments first and touch the open book
 * only inside the on_checked_book callback. The callback's null answer merely marks success; the
 * real payload leaves it through a captured local.
 */
#include "commands/storyboard/storyboard_view_commands.h"

#include <filesystem>
#include <string>

#include "json/fields.h"
#include "platform/export_target.h"
#include "platform/page_path.h"
#include "screenplay/storyboard/kept_material.h"
#include "screenplay/storyboard/markdown.h"
#include "screenplay/storyboard/view.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/export_path.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
namespace sb = screenplay::storyboard;

// Shared by both commands. storyboard_read does not list `path` among its fields, so there it
// keeps its default.
struct EpisodeArgs {
  std::int64_t episode_id = 0;
  platform::PagePath path;
};

CommandResult storyboard_read(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<EpisodeArgs> kFields[] = {
      json::field<&EpisodeArgs::episode_id>("episodeId")};
  auto args = json::read_args<EpisodeArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  // Filled in the callback and returned only after `read` has proved successful; returning `read`
  // itself would give the page null.
  json::JsonText answer;
  auto read = session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
    auto kept = sb::kept_storyboard_answer(book.conn, book.draft_id, args->episode_id);
    if (!kept) return lib::fail(kept.error());
    answer = std::move(*kept);
    return lib::OrderedJson(nullptr);
  });
  if (!read) return read;
  return answer;
}

CommandResult storyboard_export(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<EpisodeArgs> kFields[] = {
      json::field<&EpisodeArgs::episode_id>("episodeId"),
      json::field<&EpisodeArgs::path>("path"),
  };
  auto args = json::read_args<EpisodeArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  // A reference into `args`, which must therefore stay alive and unmoved until the export below.
  const std::filesystem::path& target = args->path.path();
  std::string text;
  auto built =
      session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
        // Comes first, so a refused target ends the command before the storyboard is loaded and
        // rendered.
        if (auto r = work::resolve_export_path(book, target); !r) return lib::fail(r.error());
        auto view = sb::kept_storyboard_view(book.conn, book.draft_id, args->episode_id);
        if (!view) return lib::fail(view.error());
        auto rendered = sb::render_storyboard_markdown(**view);
        if (!rendered) return lib::fail(rendered.error());
        text = std::move(*rendered);
        return lib::OrderedJson(nullptr);
      });
  if (!built) return built;
  // Runs after the callback has returned: `text` is complete by now, and nothing more is needed
  // from the book.
  if (auto written = platform::check_export_target(target, platform::ExportFormat::Markdown, text);
      !written)
    return lib::fail(written.error());
  return lib::OrderedJson(nullptr);
}

}  // namespace

void register_storyboard_view_commands(lib::CommandTable& table) {
  table.add("storyboard_read", storyboard_read);
  table.add("storyboard_export", storyboard_export);
}

}  // namespace quillstead::commands
