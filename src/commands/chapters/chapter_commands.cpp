/*
 * Reads and edits the catalogue of volumes and chapters, reads single chapters and counts words.
 * Handlers take their arguments apart first and enter a book callback only when these are sound;
 * there they choose the connection, which is where they differ. The list commands share
 * on_draft_read and vary only in the function that writes the answer, get_chapter resolves its
 * draft the same way, volume edits go to the book file, and some edits pick a file by draft or
 * volume. Commands that change the catalogue are registered through announcing_catalogue, so that
 * other windows read it again.
 */
#include "commands/chapters/chapter_commands.h"

#include <mutex>
#include <vector>

#include "chapters/catalogue.h"
#include "chapters/catalogue_columns.h"
#include "chapters/chapter_read.h"
#include "chapters/chapter_title.h"
#include "chapters/draft_read.h"
#include "chapters/insert_chapter.h"
#include "chapters/volumes.h"
#include "chapters/word_stats.h"
#include "commands/chapters/catalogue_events.h"
#include "json/writer_lists.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "structure/chapter_analysis.h"
#include "work/drafts.h"

namespace quillstead::commands {

using session::on_book_file;
using session::on_checked_book;
using session::read_book_args;

namespace {

using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

auto book_args(CommandContext& ctx) { return read_book_args(ctx); }

// A key that must be present and may be null.
std::expected<std::optional<std::int64_t>, std::string> nullable_id_arg(CommandContext& ctx,
                                                                        std::string_view key) {
  // Tells a missing key from a null one: {"volumeId": null} gives an empty optional, while {} is
  // an error. Arguments that are no object at all count as a missing key.
  if (!ctx.args.is_object() || !ctx.args.contains(key))
    return std::unexpected(json::missing_key_text(ctx.name, key));
  return optional_arg<std::int64_t>(ctx.args, ctx.name, key);
}

std::expected<std::vector<std::int64_t>, std::string> id_list_arg(CommandContext& ctx,
                                                                  std::string_view key) {
  return required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, key);
}

// For results that convert to JSON directly. The parameter of on_draft_read bears the same name
// and hides this function there.
template <class T>
CommandResult answer(const std::expected<T, AppError>& result) {
  if (!result) return lib::fail(result.error());
  return lib::OrderedJson(*result);
}

// Separate from answer because a void result has no value to turn into JSON; success is null.
CommandResult null_answer(const std::expected<void, AppError>& result) {
  if (!result) return lib::fail(result.error());
  return lib::OrderedJson(nullptr);
}

// The largest answer there is: its text is written once, from the rows.
CommandResult catalogue_answer(db::Connection& conn, std::int64_t draft_id,
                               const std::filesystem::path& book_path) {
  // Episodes of drafts kept in files of their own are not in the main file's
  // adaptation table; their sources are the novel's adaptations.
  const bool main = draft_id == work::kMainDraftId;
  // Both branches give an expected, so for a draft other than the main one no lookup is made and
  // the check below passes with an empty set.
  auto adapted =
      main ? chapters::adapted_in_draft_files(conn, book_path) : std::unordered_set<std::int64_t>{};
  if (!adapted) return lib::fail(adapted.error());
  auto out = lib::answer_writer();
  // Null and an empty set are not the same here: the main draft without adaptations in other files
  // passes an empty set, another draft passes null. The pointer refers to the local set, which
  // lives until the writing is done.
  auto written = chapters::write_draft_catalogue(conn, draft_id, main ? &*adapted : nullptr, out);
  // Rows may already be in the writer when this fails; the partial text is dropped with it and
  // only the error is answered.
  if (!written) return lib::fail(written.error());
  return std::move(out).finish();
}

// Runs `answer(conn, draft id, book path)` on the connection of the draft the
// arguments name (the active one when they name none).
template <class Answer>
CommandResult on_draft_read(CommandContext& ctx, Answer&& answer) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Given both the draft the page shows and the one it asks for, this settles which is read and
    // on what connection. The result must live until the answer is complete, as the callback works
    // on its connection.
    auto read = chapters::draft_read_connection(open, args->active_draft, *draft_id);
    if (!read) return lib::fail(read.error());
    // Passes on the settled draft id, not the argument, which may be empty.
    return answer(read->conn(), read->draft_id(), open.path);
  });
}

CommandResult list_volumes(CommandContext& ctx) { return on_draft_read(ctx, catalogue_answer); }

// The same catalogue in columns (see catalogue_columns.h): the page's start
// and its refreshes read it, a fifth of the bytes of list_volumes.
CommandResult columns_answer(db::Connection& conn, std::int64_t draft_id,
                             const std::filesystem::path& book_path) {
  // Unlike catalogue_answer, this holds the whole catalogue in memory, because the adaptations are
  // marked on it before it is written.
  auto volumes = chapters::load_draft_catalogue(conn, draft_id);
  if (!volumes) return lib::fail(volumes.error());
  if (draft_id == work::kMainDraftId) {
    auto adapted = chapters::adapted_in_draft_files(conn, book_path);
    if (!adapted) return lib::fail(adapted.error());
    // Changes the loaded volumes in place, so it has to come before the writing below. Other
    // drafts skip it for the reason given in catalogue_answer.
    chapters::mark_adaptations(*volumes, *adapted);
  }
  auto out = lib::answer_writer();
  chapters::write_catalogue_columns(*volumes, out);
  return std::move(out).finish();
}

CommandResult list_catalogue_columns(CommandContext& ctx) {
  return on_draft_read(ctx, columns_answer);
}

// The catalogue's volumes with their chapters' ids and titles alone, in
// columns: what a page that lists chapters by name needs of a long book.
CommandResult titles_answer(db::Connection& conn, std::int64_t draft_id,
                            const std::filesystem::path&) {
  // The path is left unnamed because titles need no adaptation marks; the parameter stays so that
  // on_draft_read can call the three answer functions alike.
  auto volumes = chapters::load_draft_catalogue(conn, draft_id);
  if (!volumes) return lib::fail(volumes.error());
  auto out = lib::answer_writer();
  json::array_of(out, *volumes, [](json::TextWriter& o, const auto& volume) {
    o.begin_object();
    o.key("id");
    // A volume entry may come without an id, so the page must not count on one.
    json::optional_integer(o, volume.id);
    o.key("title");
    o.string(volume.title);
    // Two parallel arrays written from the same chapter list: chapters 3 "Dawn" and 5 "Dusk" give
    // chapterIds [3,5] and titles ["Dawn","Dusk"]. The page pairs them by position, so both must
    // keep the same order and skip nothing.
    json::array_member(o, "chapterIds", volume.chapters,
                       [](json::TextWriter& c, const auto& chapter) { c.integer(chapter.id); });
    json::array_member(o, "titles", volume.chapters,
                       [](json::TextWriter& c, const auto& chapter) { c.string(chapter.title); });
    o.end_object();
  });
  return std::move(out).finish();
}

CommandResult list_volume_titles(CommandContext& ctx) { return on_draft_read(ctx, titles_answer); }

// The first chapter of the draft's catalogue, in the catalogue's own order.
std::expected<std::optional<std::int64_t>, AppError> first_chapter_id(db::Connection& conn,
                                                                      std::int64_t draft_id) {
  auto volumes = chapters::load_draft_catalogue(conn, draft_id);
  if (!volumes) return std::unexpected(volumes.error());
  // Empty volumes are passed over: with 0, 0 and 2 chapters in three volumes, the first chapter of
  // the third is returned.
  for (const auto& volume : *volumes)
    if (!volume.chapters.empty()) return volume.chapters.front().id;
  // A catalogue without chapters is no error; get_chapter turns this into a null answer.
  return std::nullopt;
}

// `first` in place of `chapterId` reads the catalogue's first chapter (null
// when it has none), so a page that opens there need not wait for the catalogue.
CommandResult get_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto first = optional_arg<bool>(ctx.args, ctx.name, "first");
  if (!first) return lib::fail_text(first.error());
  // A missing "first" and a false one are alike and make chapterId required. When it is true, a
  // chapterId sent along is not read at all.
  const bool wants_first = first->value_or(false);
  std::optional<std::int64_t> chapter_id;
  if (!wants_first) {
    auto given = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
    if (!given) return lib::fail_text(given.error());
    chapter_id = *given;
  }
  auto draft_id = optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    auto read = chapters::draft_read_connection(open, args->active_draft, *draft_id);
    if (!read) return lib::fail(read.error());
    if (wants_first) {
      // Looked up on the same connection and draft that the chapter is then read from, so the id
      // cannot come from another file.
      auto found = first_chapter_id(read->conn(), read->draft_id());
      if (!found) return lib::fail(found.error());
      if (!*found) return lib::OrderedJson(nullptr);
      chapter_id = *found;
    }
    // The id is set on both ways here: from the argument, or from the lookup above, which returns
    // early when it finds none.
    auto chapter = ai::structure::load_chapter_analysis(read->conn(), *chapter_id);
    if (!chapter) return lib::fail(chapter.error());
    return lib::OrderedJson(chapters::chapter_view_json(*chapter));
  });
}

CommandResult create_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto volume_id = optional_arg<std::int64_t>(ctx.args, ctx.name, "volumeId");
  if (!volume_id) return lib::fail_text(volume_id.error());
  auto draft_id = optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  auto title = optional_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Without a draftId the chapter goes into the main draft, even while the page shows another
    // one.
    const std::int64_t target = draft_id->value_or(work::kMainDraftId);
    auto file = work::draft_connection(open, target);
    if (!file) return lib::fail(file.error());
    auto& conn = **file;
    // A draft kept in its own file has its chapters there: a row written into
    // this file would belong to no catalogue.
    auto elsewhere = chapters::draft_has_own_file(conn, target);
    if (!elsewhere) return lib::fail(elsewhere.error());
    if (*elsewhere) return lib::fail(AppError::script("找不到这份稿件"));
    // The write lock from the start: the count, the title probes and the
    // insert must see no other writer of the file.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return lib::fail(tx.error());
    // The volume id may be empty and is passed on as such; insert_chapter decides the place.
    auto chapter = chapters::insert_chapter(conn, target, *volume_id);
    if (!chapter) return lib::fail(chapter.error());
    // Tests whether a title was given, not whether it has text: an empty string still goes to
    // store_chapter_title. Storing it inside the transaction keeps a chapter from being committed
    // without the title asked for.
    if (*title) {
      auto stored = chapters::store_chapter_title(conn, chapter->id, **title);
      if (!stored) return lib::fail(stored.error());
      // The answer shows the title as it was stored, which the page should use in place of the one
      // it sent.
      chapter->title = std::move(*stored);
    }
    // The answer is built only after the commit has succeeded, so the page is not told of a
    // chapter that was not saved.
    if (auto r = tx->commit(); !r) return lib::fail(r.error());
    return lib::OrderedJson(chapters::catalogue_chapter_json(*chapter));
  });
}

CommandResult rename_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter_id = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter_id) return lib::fail_text(chapter_id.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  auto expected = optional_arg<std::string>(ctx.args, ctx.name, "expectedTitle");
  if (!expected) return lib::fail_text(expected.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // An absent expectedTitle stays empty and is distinct from an expected empty title. The view
    // points into the handler's own string, which outlives the call.
    std::optional<std::string_view> expected_title;
    if (*expected) expected_title = **expected;
    // Works on the open connection with the page's draft, unlike the volume commands below, which
    // go to the book file.
    return answer(chapters::rename_chapter(open.conn, *chapter_id, *title, expected_title,
                                           args->active_draft));
  });
}

// The volumes and their chapter order are the novel's, kept in the main file
// whatever draft is current.
CommandResult create_volume(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    auto volume = chapters::create_volume(conn);
    if (!volume) return lib::fail(volume.error());
    return lib::OrderedJson(chapters::catalogue_volume_json(*volume));
  });
}

CommandResult rename_volume(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto volume_id = required_arg<std::int64_t>(ctx.args, ctx.name, "volumeId");
  if (!volume_id) return lib::fail_text(volume_id.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    // Answers with the value chapters::rename_volume returns, so the page can show that instead of
    // its own text.
    return answer(chapters::rename_volume(conn, *volume_id, *title));
  });
}

CommandResult delete_volume(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto volume_id = required_arg<std::int64_t>(ctx.args, ctx.name, "volumeId");
  if (!volume_id) return lib::fail_text(volume_id.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    return null_answer(chapters::delete_volume(conn, *volume_id));
  });
}

CommandResult move_chapter(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter_id = required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter_id) return lib::fail_text(chapter_id.error());
  auto volume_id = required_arg<std::int64_t>(ctx.args, ctx.name, "volumeId");
  if (!volume_id) return lib::fail_text(volume_id.error());
  // Required, with no default: the page has to say which end of the volume the chapter goes to.
  auto to_start = required_arg<bool>(ctx.args, ctx.name, "toStart");
  if (!to_start) return lib::fail_text(to_start.error());
  return on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    return null_answer(chapters::move_chapter(conn, *chapter_id, *volume_id, *to_start));
  });
}

CommandResult reorder_chapters(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // The key must be there even when it is null, so a forgotten volumeId is reported and not taken
  // for a request without a volume.
  auto volume_id = nullable_id_arg(ctx, "volumeId");
  if (!volume_id) return lib::fail_text(volume_id.error());
  auto ordered = id_list_arg(ctx, "orderedIds");
  if (!ordered) return lib::fail_text(ordered.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    auto main = work::main_file_connection(open);
    if (!main) return lib::fail(main.error());
    // The episodes of a screenplay draft kept in a file of its own are ordered
    // there, by a volume of that draft; the novel's chapters in the main file.
    db::Connection* conn = *main;
    // The question arises only when a volume is named and the open connection is not the main
    // file's. A null volumeId therefore goes to the main file, whichever draft is open.
    if (*volume_id && &open.conn != *main) {
      // Ids are counted per file, so volume 7 may exist in both. The draft condition makes sure
      // the row belongs to the shown draft; if it does, its own file wins, otherwise the main file
      // is used.
      auto own = db::exists(open.conn, "SELECT 1 FROM volumes WHERE id = ?1 AND draft_id = ?2",
                            **volume_id, args->active_draft);
      if (!own) return lib::fail(own.error());
      if (*own) conn = &open.conn;
    }
    return null_answer(chapters::reorder_chapters(*conn, *volume_id, *ordered));
  });
}

CommandResult word_stats(CommandContext& ctx) {
  auto args = book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Draft 1 unless named: the current draft is not the default.
    const std::int64_t target = draft_id->value_or(work::kMainDraftId);
    // The connection and the count below must be given the same draft id, or the numbers would be
    // sought in a file that belongs to another draft.
    auto conn = work::draft_connection(open, target);
    if (!conn) return lib::fail(conn.error());
    auto stats = chapters::read_word_stats(**conn, target);
    if (!stats) return lib::fail(stats.error());
    return lib::OrderedJson(chapters::write_word_stats(*stats));
  });
}

}  // namespace

// Reading commands are added bare and changing ones inside announcing_catalogue. A new command
// that alters titles, order or volumes needs the wrapper too, or other windows go on showing the
// old catalogue.
void register_chapter_commands(lib::CommandTable& table) {
  table.add("list_volumes", list_volumes);
  table.add("list_volume_titles", list_volume_titles);
  table.add("list_catalogue_columns", list_catalogue_columns);
  table.add("get_chapter", get_chapter);
  // The handler is a template argument, so each wrapped command is still a plain function the
  // table can hold.
  table.add("create_chapter", &announcing_catalogue<&create_chapter>);
  table.add("rename_chapter", &announcing_catalogue<&rename_chapter>);
  table.add("create_volume", &announcing_catalogue<&create_volume>);
  table.add("rename_volume", &announcing_catalogue<&rename_volume>);
  table.add("delete_volume", &announcing_catalogue<&delete_volume>);
  table.add("move_chapter", &announcing_catalogue<&move_chapter>);
  table.add("reorder_chapters", &announcing_catalogue<&reorder_chapters>);
  table.add("word_stats", word_stats);
}

}  // namespace quillstead::commands
