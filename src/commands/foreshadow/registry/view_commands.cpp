/*
 * Answers the registry's reads: the whole view, one chapter's view, and the library page and edit
 * dialog, which are cut from the whole view plus the draft's catalogue. Each handler parses its
 * arguments before it opens the book, so a malformed request never takes the book lock.
 * open_registry_view does the locked load and puts the session token on the view. The page and
 * dialog reads go through with_draft_view, which adds the volumes and hands both to a writer
 * callback.
 */
#include "commands/foreshadow/registry/view_commands.h"

#include <mutex>
#include <string>

#include "chapters/catalogue.h"
#include "chapters/draft_read.h"
#include "commands/foreshadow/registry/library_choices.h"
#include "commands/foreshadow/registry/library_page.h"
#include "foreshadow/registry_base.h"
#include "json/args.h"
#include "json/writer_lists.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Works from the lowest digit up and puts each new digit in front, so there are no leading zeros:
// 26 gives "a" first, then "1" before it, which makes "1a".
std::string hex_token(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The test comes after the body so that zero still yields one digit, "0", and not an empty
  // string.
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

// The registry view and the draft's catalogue, for a read that answers from both.
template <typename Write>
CommandResult with_draft_view(CommandContext& ctx, const session::BookArgs& args,
                              std::optional<std::int64_t> draft, Write&& write) {
  // No chapter is passed, so the view covers the whole book even when the request names a chapter;
  // narrowing it is left to the writer.
  auto view = open_registry_view(ctx.shell.state<session::AppState>(), args.book_path,
                                 args.active_draft, std::nullopt);
  if (!view) return lib::fail(std::move(view.error()));
  // open_registry_view has released the book lock by the time it returns, so the book is looked up
  // again here and no pointer from the first step is reused.
  return session::on_checked_book(ctx, args, [&](work::OpenBook& book) -> CommandResult {
    auto read = chapters::draft_read_connection(book, args.active_draft, draft);
    if (!read) return lib::fail(read.error());
    // Uses the draft id that the read settled on, not the raw argument, which may be absent.
    auto volumes = chapters::load_draft_catalogue(read->conn(), read->draft_id());
    if (!volumes) return lib::fail(volumes.error());
    return write(*view, *volumes);
  });
}

CommandResult foreshadow_registry(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return answer_view(open_registry_view(ctx.shell.state<session::AppState>(), args->book_path,
                                        args->active_draft, std::nullopt));
}

// chapterId is required: leaving it out is an error, not a fallback to the whole book's view.
CommandResult foreshadow_chapter_registry(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto chapter = json::required_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  return answer_view(open_registry_view(ctx.shell.state<session::AppState>(), args->book_path,
                                        args->active_draft, *chapter));
}

// The library page's first read: its figures, the first cards of one list and
// the cells of one stretch of the chapter table, grouped here from the whole
// registry and the draft's catalogue.
CommandResult foreshadow_library_page(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto mode = json::required_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!mode) return lib::fail_text(mode.error());
  auto count = json::required_arg<std::int64_t>(ctx.args, ctx.name, "count");
  if (!count) return lib::fail_text(count.error());
  auto from = json::required_arg<std::int64_t>(ctx.args, ctx.name, "from");
  if (!from) return lib::fail_text(from.error());
  auto to = json::required_arg<std::int64_t>(ctx.args, ctx.name, "to");
  if (!to) return lib::fail_text(to.error());
  auto offset = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "offset");
  if (!offset) return lib::fail_text(offset.error());
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return lib::fail_text(chapter.error());
  // This builds the request that the later optional arguments fill in, so it has to come before
  // the chapter, query, focus and card are set. A missing offset counts as 0.
  auto request = check_library_page(*mode, *count, *from, *to, offset->value_or(0));
  if (!request) return lib::fail_text(request.error());
  // Only copied here. Whether the chapter belongs to the draft can't be told until the catalogue
  // is loaded, so library_chapter_known tests it in the callback below.
  request->chapter = *chapter;
  auto query = json::optional_arg<std::string>(ctx.args, ctx.name, "query");
  if (!query) return lib::fail_text(query.error());
  if (*query) {
    auto parts = check_library_query(**query);
    if (!parts) return lib::fail_text(parts.error());
    request->parts = std::move(*parts);
  }
  auto focus_anchor = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "focusAnchorId");
  if (!focus_anchor) return lib::fail_text(focus_anchor.error());
  auto focus_clue = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "focusClueId");
  if (!focus_clue) return lib::fail_text(focus_clue.error());
  auto focus_scene = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "focusSceneId");
  if (!focus_scene) return lib::fail_text(focus_scene.error());
  auto focus_mode = json::optional_arg<std::string>(ctx.args, ctx.name, "focusMode");
  if (!focus_mode) return lib::fail_text(focus_mode.error());
  // One focus argument is enough to ask for a focus. A call with focusMode alone therefore also
  // reaches check_library_focus, which gets all four values and rules on the combination.
  if (*focus_anchor || *focus_clue || *focus_scene || *focus_mode) {
    auto focus = check_library_focus(*focus_anchor, *focus_clue, *focus_scene, *focus_mode);
    if (!focus) return lib::fail_text(focus.error());
    request->focus = *focus;
  }
  // With a row offset the read is of one card's rows.
  auto row_offset = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "rowOffset");
  if (!row_offset) return lib::fail_text(row_offset.error());
  // Presence decides, not the number: a rowOffset of 0 is still a read of one card's rows. From
  // here on rowCount is required, while sceneId may stay absent.
  if (*row_offset) {
    auto scene = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "sceneId");
    if (!scene) return lib::fail_text(scene.error());
    auto row_count = json::required_arg<std::int64_t>(ctx.args, ctx.name, "rowCount");
    if (!row_count) return lib::fail_text(row_count.error());
    auto card = check_card_rows(*scene, **row_offset, *row_count);
    if (!card) return lib::fail_text(card.error());
    request->card = *card;
  }
  return with_draft_view(ctx, *args, *draft,
                         [&](const auto& view, const auto& volumes) -> CommandResult {
                           // Runs before the writer is made, so an unknown chapter is answered as
                           // an error without building any of the page.
                           if (!library_chapter_known(volumes, *request))
                             return lib::fail_text(std::string(kLibraryChapterUnknown));
                           auto out = lib::answer_writer();
                           // A returned text means the page was refused. The writer is then
                           // dropped unfinished, so whatever it already holds is not sent.
                           if (auto refused = write_library_page(out, view, volumes, *request))
                             return lib::fail_text(std::move(*refused));
                           return std::move(out).finish();
                         });
}

// The caller has already read count, because its presence is what selects this kind of read. The
// remaining arguments are parsed here, and errors come back as plain text for fail_text.
std::expected<ChoicePageRequest, std::string> read_choice_page(CommandContext& ctx,
                                                               std::int64_t count) {
  auto offset = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "offset");
  if (!offset) return std::unexpected(std::move(offset.error()));
  auto chapter = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "chapterId");
  if (!chapter) return std::unexpected(std::move(chapter.error()));
  auto pending = json::optional_arg<bool>(ctx.args, ctx.name, "pending");
  if (!pending) return std::unexpected(std::move(pending.error()));
  auto counts = json::optional_arg<bool>(ctx.args, ctx.name, "counts");
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto query = json::optional_arg<std::string>(ctx.args, ctx.name, "query");
  if (!query) return std::unexpected(std::move(query.error()));
  // Missing offset and pending become 0 and false, but the chapter is passed on as an optional, so
  // "no chapter" stays distinct from every id.
  auto request = check_choice_page(count, offset->value_or(0), *chapter, pending->value_or(false));
  if (!request) return request;
  // counts and the query parts are not inputs of check_choice_page, so they can only be set on the
  // request it returns.
  request->counts = counts->value_or(false);
  if (*query) {
    auto parts = check_library_query(**query);
    if (!parts) return std::unexpected(std::move(parts.error()));
    request->parts = std::move(*parts);
  }
  return request;
}

// What the edit dialog offers to link clues to, without the rest of the registry.
CommandResult foreshadow_library_choices(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft) return lib::fail_text(draft.error());
  auto clues = json::required_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "clueIds");
  if (!clues) return lib::fail_text(clues.error());
  // Between 1 and kMaxChoiceClues ids are accepted, and a repeated id counts each time it appears.
  if (clues->empty() || clues->size() > kMaxChoiceClues)
    return lib::fail_text(std::string(kLibraryChoiceCluesInvalid));
  // With a reveal the read checks that it may still be chosen.
  auto reveal = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "revealId");
  if (!reveal) return lib::fail_text(reveal.error());
  // The order of the branches matters: revealId is tested before count, so a call that carries
  // both gets only the check and no page of choices.
  if (*reveal)
    return with_draft_view(ctx, *args, *draft,
                           [&](const auto& view, const auto& volumes) -> CommandResult {
                             // A reveal that can still be chosen is answered with just the session
                             // token of the view it was checked against; no choices are listed.
                             if (!reveal_choosable(view, volumes, *clues, **reveal))
                               return lib::fail_text(std::string(kChoiceGone));
                             auto out = lib::answer_writer();
                             out.begin_object();
                             json::member(out, "session", view.session);
                             out.end_object();
                             return std::move(out).finish();
                           });
  // With a count the read is of one page of the choices themselves.
  auto count = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "count");
  if (!count) return lib::fail_text(count.error());
  // Again presence decides, so a count of 0 goes to check_choice_page and does not fall through to
  // the full list.
  if (*count) {
    auto request = read_choice_page(ctx, **count);
    if (!request) return lib::fail_text(request.error());
    return with_draft_view(ctx, *args, *draft,
                           [&](const auto& view, const auto& volumes) -> CommandResult {
                             auto out = lib::answer_writer();
                             write_choice_page(out, view, volumes, *clues, *request);
                             return std::move(out).finish();
                           });
  }
  // With neither revealId nor count, the choices are written without a page request.
  return with_draft_view(ctx, *args, *draft,
                         [&](const auto& view, const auto& volumes) -> CommandResult {
                           auto out = lib::answer_writer();
                           write_library_choices(out, view, volumes, *clues);
                           return std::move(out).finish();
                         });
}

}  // namespace

std::expected<foreshadow::RegistryView, AppError> open_registry_view(
    session::AppState& state, std::string_view book_path, std::int64_t active_draft_id,
    std::optional<std::int64_t> chapter) {
  // The lock covers both the load and the token. Without it, two first reads at once could each
  // make a token, and one page would be left holding the one that was overwritten.
  std::lock_guard lock(state.book_slot.mutex);
  auto book = session::checked_book(state, book_path, active_draft_id);
  if (!book) return std::unexpected(book.error());
  // A book that is being stopped can still sit in the slot, so passing checked_book is not enough;
  // it is refused with the same error as a changed book.
  if ((*book)->session.closing) return std::unexpected(AppError::book_changed());
  auto view = foreshadow::load_registry_view((*book)->conn, chapter);
  if (!view) return std::unexpected(view.error());
  auto& token = (*book)->registry_session;
  // A view that finds a token already set reuses it, so reading again does not invalidate the
  // token a page already holds. The counter value 255, for instance, becomes "ff". Coming after
  // the load, a failed view takes no counter value.
  if (!token) token = hex_token(foreshadow::take_foreshadow_counter());
  view->session = *token;
  return view;
}

// These handlers go into the table directly, without the announcing_foreshadow wrapper that the
// registry's edit commands are registered with, since they only read.
void register_foreshadow_view_commands(lib::CommandTable& table) {
  table.add("foreshadow_registry", &foreshadow_registry);
  table.add("foreshadow_chapter_registry", &foreshadow_chapter_registry);
  table.add("foreshadow_library_page", &foreshadow_library_page);
  table.add("foreshadow_library_choices", &foreshadow_library_choices);
}

}  // namespace quillstead::commands
