/*
 * Serves the home and appearance pages and the editor's card names from the open book. Most
 * handlers read their arguments, then run one query inside on_checked_book, which hands them the
 * book the page claims to show. The writing summary and tomorrow's note go through
 * on_book_main_file instead, because they belong to the main file even when another draft is open.
 * Large answers are written straight into an answer writer, and smaller ones are built as JSON.
 * Bad arguments are refused before the book is looked at.
 */
#include "commands/overview/home_commands.h"

#include <optional>
#include <string>

#include "mentions/mentions.h"
#include "overview/home_summary.h"
#include "overview/mention_counts.h"
#include "overview/overview_table.h"
#include "overview/term_index.h"
#include "overview/writing_summary.h"
#include "relations/words.h"
#include "session/book_access.h"
#include "work/connection.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

CommandResult home_summary(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  auto view_name = json::optional_arg<std::string>(ctx.args, ctx.name, "view");
  if (!view_name) return lib::fail_text(view_name.error());
  auto view = overview::HomeView::Auto;
  // A missing view leaves Auto in place. A name that is given must be a known one; it is refused
  // otherwise, with the accepted names listed, and doesn't fall back to Auto.
  if (*view_name) {
    auto known = overview::home_view_from_name(**view_name);
    if (!known)
      return lib::fail_text(json::invalid_args_text(
          ctx.name, "view",
          relations::unknown_word_text(**view_name, std::data(overview::kHomeViewNames),
                                       std::size(overview::kHomeViewNames))));
    view = *known;
  }
  auto foreshadow = json::required_arg<bool>(ctx.args, ctx.name, "includeForeshadow");
  if (!foreshadow) return lib::fail_text(foreshadow.error());
  // The optional chapter is passed on as it is, so a request without one stays different from one
  // for any particular chapter.
  const overview::HomeRequest request{args->active_draft, *chapter, view, *foreshadow};
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto summary = overview::home_summary(book, request);
    if (!summary) return lib::fail(summary.error());
    // Moved, not copied, into the answer; the summary is a local that ends here.
    return std::move(*summary);
  });
}

// The note and the writing log are the book's, whatever draft the page
// shows: these two check the book alone.
template <class Body>
CommandResult on_book_main_file(CommandContext& ctx, const std::string& book_path, bool write,
                                Body&& body) {
  auto& state = ctx.shell.state<session::AppState>();
  // Held until the body has run, so the book can't be closed or swapped while its connection or
  // path is in use.
  std::lock_guard lock(state.book_slot.mutex);
  // No draft is passed, so a page showing a different draft from the open one isn't refused here.
  auto book = session::checked_book(state, book_path, std::nullopt);
  if (!book) return lib::fail(book.error());
  // When the open draft lives in the main file, its connection already points at the right place
  // and is reused; no second connection is opened.
  if (work::draft_in_main_file(**book)) return body((*book)->conn, (*book)->path);
  // Otherwise the open connection is on another file, and writing to it would put the note in the
  // wrong place. A connection to the main file is opened for this call only, read-only unless the
  // caller means to write.
  auto own =
      write ? work::open_work_connection((*book)->path) : work::open_work_readonly((*book)->path);
  if (!own) return lib::fail(own.error());
  // `own` closes when this returns, so a body must not keep the connection or let its answer refer
  // to it.
  return body(*own, (*book)->path);
}

CommandResult writing_summary(CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  // False asks for a read-only connection if one has to be opened: the summary only reads.
  return on_book_main_file(
      ctx, *path, false,
      [](db::Connection& main, const std::filesystem::path& main_path) -> CommandResult {
        auto summary = overview::compute_writing_summary(main, main_path);
        if (!summary) return lib::fail(summary.error());
        return overview::writing_summary_json(*summary);
      });
}

CommandResult save_tomorrow_note(CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!path) return lib::fail_text(path.error());
  auto text = json::required_arg<std::string>(ctx.args, ctx.name, "text");
  if (!text) return lib::fail_text(text.error());
  // True asks for a writable connection; with a read-only one the note couldn't be stored whenever
  // the open draft is outside the main file.
  return on_book_main_file(
      ctx, *path, true, [&](db::Connection& main, const std::filesystem::path&) -> CommandResult {
        auto stored = overview::save_tomorrow_note(main, *text);
        if (!stored) return lib::fail(stored.error());
        // The answer is what the save returned, not the text as it was sent.
        return std::move(*stored);
      });
}

// Shared by the whole table and the block of chapters, which differ only in the request they
// build.
CommandResult answer_table(CommandContext& ctx, const session::BookArgs& args,
                           const overview::OverviewRequest& request) {
  return session::on_checked_book(ctx, args, [&](work::OpenBook& book) -> CommandResult {
    auto out = lib::answer_writer();
    // The table goes directly into the writer, without a JSON tree in between. On failure the
    // writer is dropped, so a half-written table is never answered.
    auto written = overview::write_overview_table(book.conn, request, out);
    if (!written) return lib::fail(written.error());
    return std::move(out).finish();
  });
}

CommandResult overview_table(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto detailed = json::optional_arg<bool>(ctx.args, ctx.name, "detailed");
  if (!detailed) return lib::fail_text(detailed.error());
  // `draftId` picks the draft to tabulate and is separate from the active draft in `args`, which
  // is used to check the book. Without it draft 1 is taken, even when another draft is open. No
  // range is set, unlike in overview_block.
  const overview::OverviewRequest request{draft->value_or(1), detailed->value_or(false)};
  return answer_table(ctx, *args, request);
}

// The detailed table for the chapters `from`…`to` only: what a page of a long
// draft draws of one block of chapters.
CommandResult overview_block(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto from = json::required_arg<std::int64_t>(ctx.args, ctx.name, "from");
  if (!from) return lib::fail_text(from.error());
  auto to = json::required_arg<std::int64_t>(ctx.args, ctx.name, "to");
  if (!to) return lib::fail_text(to.error());
  // The range is checked before the book is locked, and its error is answered as plain text like
  // other argument errors.
  auto range = overview::check_overview_range(*from, *to);
  if (!range) return lib::fail_text(range.error());
  // A block is always detailed, so this command has no "detailed" argument to read.
  const overview::OverviewRequest request{draft->value_or(1), true, *range};
  return answer_table(ctx, *args, request);
}

CommandResult set_overview_hidden(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto entity = json::required_arg<std::int64_t>(ctx.args, ctx.name, "entityId");
  if (!entity) return lib::fail_text(entity.error());
  auto hidden = json::required_arg<bool>(ctx.args, ctx.name, "hidden");
  if (!hidden) return lib::fail_text(hidden.error());
  // The flag is sent as a value and not as a toggle, so repeating the same request asks for the
  // same state.
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto set = overview::set_overview_hidden(book.conn, *entity, *hidden);
    if (!set) return lib::fail(set.error());
    return nullptr;
  });
}

// {"<card id>": count} for every card named at least once.
CommandResult mention_counts(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [](work::OpenBook& book) -> CommandResult {
    auto counts = overview::count_mentions(book.conn);
    if (!counts) return lib::fail(counts.error());
    // Starts as an empty object, so a book without mentions answers {} and not null.
    json::OrderedJson out = json::OrderedJson::object();
    // JSON keys are text, so the id is turned into a string: card 12 named 3 times becomes "12":
    // 3. A card missing from the answer has to be read as 0.
    for (const auto& c : *counts) out[std::to_string(c.entity_id)] = c.count;
    return out;
  });
}

CommandResult find_mentions(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto text = json::required_arg<std::string>(ctx.args, ctx.name, "text");
  if (!text) return lib::fail_text(text.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    // Works on the text sent by the page and not on a stored chapter, so text not yet saved can be
    // searched too. The cards' names come from the open book.
    auto hits = mentions::match_mentions_utf16(book.conn, *text);
    if (!hits) return lib::fail(hits.error());
    json::OrderedJson out = json::OrderedJson::array();
    for (const auto& h : *hits) {
      // The offsets go out just as the matcher gives them. They refer to the text that was sent,
      // so the page must apply them to that same text.
      json::OrderedJson hit = json::OrderedJson::object();
      hit["entityId"] = h.entity_id;
      hit["start"] = h.start;
      hit["end"] = h.end;
      out.push_back(std::move(hit));
    }
    return out;
  });
}

CommandResult term_completion_index(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto out = lib::answer_writer();
    // The chapter is optional and passed on as such, while the draft is the active one the book
    // was checked against.
    auto written =
        overview::write_term_completion_index(book.conn, args->active_draft, *chapter, out);
    if (!written) return lib::fail(written.error());
    // Finishing uses up the writer, so it comes only after a successful write and nothing may be
    // written afterwards.
    return std::move(out).finish();
  });
}

}  // namespace

void register_home_commands(lib::CommandTable& table) {
  table.add("home_summary", &home_summary);
  table.add("writing_summary", &writing_summary);
  table.add("save_tomorrow_note", &save_tomorrow_note);
  // This command's public name differs from its function: pages ask for "overview" and reach
  // overview_table.
  table.add("overview", &overview_table);
  table.add("overview_block", &overview_block);
  table.add("set_overview_hidden", &set_overview_hidden);
  table.add("mention_counts", &mention_counts);
  table.add("find_mentions", &find_mentions);
  table.add("term_completion_index", &term_completion_index);
}

}  // namespace quillstead::commands
