/*
 * Reads, saves and deletes the stored plan draft of one target on the open book. Read and delete
 * go through one wrapper that needs only the connection and the target id; save parses its own
 * arguments because it also needs the draft and the whole book. A save compares the inspiration
 * uses of the new draft with those of the stored one. With nothing new to record it writes the
 * draft through the book's connection alone; otherwise it first registers the book in the
 * inspiration library and then saves draft and uses together. Only that second path ends in a
 * change event.
 */
#include "commands/story_weave_plan/plan_draft_commands.h"

#include "commands/inspiration/inspiration_access.h"
#include "commands/story_weave_plan/drafts.h"
#include "inspiration/access.h"
#include "inspiration/registry.h"
#include "json/args.h"
#include "lore/card_briefs.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/book_state.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// The book check, then `body` with the draft's target id.
template <class Body>
CommandResult on_target(CommandContext& ctx, Body&& body) {
  // Bad arguments are answered as text before the book is looked at, so `body` runs only with a
  // target id and a checked book.
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto target = json::required_arg<std::string>(ctx.args, ctx.name, "targetId");
  if (!target) return lib::fail_text(target.error());
  return session::on_checked_book(
      ctx, *args, [&](work::OpenBook& book) -> CommandResult { return body(book.conn, *target); });
}

CommandResult story_weave_plan_read(CommandContext& ctx) {
  return on_target(ctx, [](db::Connection& conn, const std::string& target) -> CommandResult {
    auto draft = story_weave_plan::read_plan_draft(conn, target);
    if (!draft) return lib::fail(draft.error());
    // No stored draft is a successful empty answer; only a failed read is an error.
    if (!*draft) return lib::Answer();
    return lib::Answer(json::OrderedJson(std::move(**draft)));
  });
}

namespace sw = story_weave_plan;

// Where the uses of a save are recorded: the book registered in the library
// under its work id, and the library's database file. The library's lock is
// let go before the book connection attaches that file.
std::expected<std::filesystem::path, AppError> register_for_uses(CommandContext& ctx,
                                                                 work::OpenBook& book,
                                                                 const sw::UseOwner& owner) {
  // Of the summary only the title is used, for the registry entry below.
  auto info = work::book_summary(book.conn, book.path, owner.draft_id);
  if (!info) return std::unexpected(std::move(info.error()));
  auto file = inspiration::with_inspiration_store(
      inspiration_state(ctx.shell),
      [&](inspiration::InspirationStore& store) -> inspiration::Result<std::filesystem::path> {
        // Runs on each save that has new uses, so the entry gets the title and path the book has
        // at that moment.
        if (auto r = inspiration::upsert_book_registry(store.conn, owner.book_uid, info->title,
                                                       book.path.string());
            !r)
          return std::unexpected(inspiration::InspirationError::database(r.error()));
        return store.folder / "inspiration.db";
      });
  if (!file) return std::unexpected(lore::error_as_message(std::move(file.error())));
  return std::move(*file);
}

// Saves the draft, with the inspiration uses it records that the stored one
// did not; true when the library was written to.
std::expected<bool, AppError> save_draft(CommandContext& ctx, work::OpenBook& book,
                                         std::int64_t draft_id, const std::string& target,
                                         const json::Json& draft, bool record_uses) {
  // Checked before either database is written, so a refused draft leaves the stored one and the
  // library as they were.
  if (auto bad = sw::check_plan_draft(target, draft)) return std::unexpected(std::move(*bad));
  // Whole seconds, the fraction dropped: 2,500,000 microseconds give 2.
  const std::int64_t now = ctx.shell.state<session::AppState>().wall_clock.micros() / 1'000'000;
  auto uses =
      record_uses ? sw::plan_draft_uses(target, draft) : std::vector<sw::PlanInspirationUse>{};
  // The stored draft has to be read before the save replaces it. If it used item 4 and the new
  // draft uses 4 and 7, only the use of 7 is left to record. With no stored draft, or one that
  // does not parse, the uses all count as new.
  if (!uses.empty()) {
    auto stored = sw::stored_plan_draft(book.conn, target);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored)
      if (auto earlier = sw::parse_stored_plan_draft(**stored))
        uses = sw::drop_known_uses(std::move(uses),
                                   sw::used_item_keys(sw::plan_draft_uses(target, *earlier)));
  }
  // Reached with no uses when recording is off, when the draft names no inspiration, or when the
  // stored draft already had them all. The draft itself is still saved.
  if (uses.empty()) {
    if (auto r = sw::upsert_plan_draft(book.conn, target, draft, now); !r)
      return std::unexpected(std::move(r.error()));
    return false;
  }
  // The work id is asked for only on this path, so a book without one can still save drafts that
  // record nothing new.
  auto work_id = work::read_meta(book.conn, "work_id");
  if (!work_id) return std::unexpected(std::move(work_id.error()));
  if (!*work_id) return std::unexpected(AppError::story_weave("找不到当前作品编号。"));
  const sw::UseOwner owner{std::move(**work_id), draft_id};
  auto file = register_for_uses(ctx, book, owner);
  if (!file) return std::unexpected(std::move(file.error()));
  // Needs the file path from register_for_uses, so the book's registry entry is in place before
  // uses are written under its id.
  if (auto r = sw::save_plan_draft_with_uses(book.conn, *file, target, draft, uses, owner, now); !r)
    return std::unexpected(std::move(r.error()));
  return true;
}

CommandResult story_weave_plan_save(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto target = json::required_arg<std::string>(ctx.args, ctx.name, "targetId");
  if (!target) return lib::fail_text(target.error());
  auto draft = json::required_arg<json::Json>(ctx.args, ctx.name, "draft");
  if (!draft) return lib::fail_text(draft.error());
  // With the library switched off a save records nothing in it.
  const bool record_uses = prefs::load_prefs(ctx.shell.folders().config).module_on("inspiration");
  // Set inside the callback and read after it, so the event goes out once the book check has
  // returned. A failed save returns before the assignment and leaves it false, and no event is
  // sent.
  bool recorded = false;
  auto answer = session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto saved = save_draft(ctx, book, args->active_draft, *target, *draft, record_uses);
    if (!saved) return lib::fail(std::move(saved.error()));
    recorded = *saved;
    return lib::Answer();
  });
  if (recorded) inspiration::emit_inspiration_changed(ctx.shell);
  return answer;
}

CommandResult story_weave_plan_delete(CommandContext& ctx) {
  return on_target(ctx, [](db::Connection& conn, const std::string& target) -> CommandResult {
    if (auto r = story_weave_plan::delete_plan_draft(conn, target); !r) return lib::fail(r.error());
    return lib::Answer();
  });
}

}  // namespace

void register_plan_draft_commands(lib::CommandTable& table) {
  table.add("story_weave_plan_read", &story_weave_plan_read);
  table.add("story_weave_plan_save", &story_weave_plan_save);
  table.add("story_weave_plan_delete", &story_weave_plan_delete);
}

}  // namespace quillstead::commands
