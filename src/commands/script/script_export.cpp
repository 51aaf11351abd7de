#include "commands/script/script_export.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/fields.h"
#include "lore/card_types.h"
#include "platform/export_target.h"
#include "platform/page_path.h"
#include "screenplay/screenplay_export.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/companion.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/drafts.h"
#include "work/export_path.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using screenplay::ScreenplayFormat;

struct ExportArgs {
  std::optional<std::int64_t> episode_id;
  std::optional<std::int64_t> draft_id;
  platform::PagePath path;
  ScreenplayFormat format = ScreenplayFormat::Fountain;
};

std::expected<ScreenplayFormat, std::string> read_format(const json::Json& v) {
  static constexpr std::array<std::string_view, 3> kWords = {"fountain", "txt", "markdown"};
  auto at = json::read_word(v, kWords, "enum ScreenplayFormat");
  if (!at) return std::unexpected(std::move(at.error()));
  return static_cast<ScreenplayFormat>(*at);
}

// The connection of the file that holds the draft: the open one, the main
// file, or the draft's own companion file opened for this export.
std::expected<db::Connection*, AppError> draft_connection(work::OpenBook& book, std::int64_t draft,
                                                          std::optional<db::Connection>& opened) {
  if (draft == book.draft_id) return &book.conn;
  auto main = work::open_work_readonly(book.path);
  if (!main) return std::unexpected(std::move(main.error()));
  if (auto is_script = work::draft_is_script(*main, draft); !is_script)
    return std::unexpected(std::move(is_script.error()));
  auto primary = work::primary_draft_id(*main);
  if (!primary) return std::unexpected(std::move(primary.error()));
  if (draft == *primary) return &opened.emplace(std::move(*main));
  auto files = work::list_draft_files(*main);
  if (!files) return std::unexpected(std::move(files.error()));
  const auto file = std::ranges::find(*files, draft, &work::DraftFile::draft_id);
  if (file == files->end()) return std::unexpected(lore::draft_not_found());
  auto own = work::open_draft_file(*main, book.path, *file);
  if (!own) return std::unexpected(std::move(own.error()));
  return &opened.emplace(std::move(*own));
}

CommandResult script_export(CommandContext& ctx) {
  auto book_args = session::read_book_args(ctx);
  if (!book_args) return lib::fail_text(book_args.error());
  static const json::Field<ExportArgs> kFields[] = {
      json::field<&ExportArgs::episode_id>("episodeId"),
      json::field<&ExportArgs::draft_id>("draftId"),
      json::field<&ExportArgs::path>("path"),
      json::field_with<&ExportArgs::format>("format", read_format),
  };
  auto args = json::read_args<ExportArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  const std::filesystem::path& target = args->path.path();

  // Written in pieces as the draft is rendered, through a temporary file
  // opened at the first piece: a long draft is never held whole, and a
  // failure part way leaves the target as it was. A writer thread puts each
  // piece on disk while the next is rendered.
  std::optional<platform::QueuedFile> file;
  const auto sink = [&](std::string& piece) -> std::expected<void, AppError> {
    if (!file) {
      auto opened = platform::open_export_target(target, args->format);
      if (!opened) return std::unexpected(std::move(opened.error()));
      file.emplace(std::move(*opened));
    }
    if (auto written = file->take(piece); !written)
      return std::unexpected(AppError::io(written.error()));
    return {};
  };
  auto built =
      session::on_checked_book(ctx, *book_args, [&](work::OpenBook& book) -> CommandResult {
        if (auto r = work::resolve_export_path(book, target); !r) return lib::fail(r.error());
        std::optional<db::Connection> opened;
        auto conn =
            draft_connection(book, args->draft_id.value_or(book_args->active_draft), opened);
        if (!conn) return lib::fail(conn.error());
        if (auto r = screenplay::write_screenplay_export(
                **conn, {args->episode_id, args->draft_id, args->format}, sink);
            !r)
          return lib::fail(r.error());
        return lib::OrderedJson(nullptr);
      });
  if (!built) return built;
  // Put on disk after the lock is let go: the text no longer needs the book.
  std::string nothing;
  if (auto ready = sink(nothing); !ready) return lib::fail(ready.error());
  if (auto committed = std::move(*file).commit(); !committed)
    return lib::fail(AppError::io(committed.error()));
  return lib::OrderedJson(nullptr);
}

}  // namespace

void register_script_export_command(lib::CommandTable& table) {
  table.add("script_export", script_export);
}

}  // namespace quillstead::commands
