/*
 * Lists, creates, renames, deletes, relinks and saves out the drafts of the open book, and
 * switches between them. Changes to the list of drafts go through a separate connection to the
 * book file, because the open book's own connection follows the current draft and may belong to a
 * companion file. A command that changes the current draft opens the new draft's file first,
 * writes next and swaps the session last through switch_draft_session, so a failure on the way
 * leaves the old draft in use. The shell hears of the change once the open-book lock has been
 * released.
 */
#include "commands/work/drafts_commands.h"

#include "backup/backup.h"
#include "chapters/insert_chapter.h"
#include "commands/work/on_book.h"
#include "convert/run_state.h"
#include "json/fields.h"
#include "lore_sync/dirad_copy.h"
#include "platform/page_path.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "session/book_events.h"
#include "session/book_install.h"
#include "session/book_stop.h"
#include "work/connection.h"
#include "work/draft_companion.h"
#include "work/draft_ops.h"
#include "work/draft_save_as.h"
#include "work/draft_split.h"
#include "work/listing.h"
#include "work/opening.h"
#include "work/paths.h"

namespace quillstead::commands {

using session::AppState;
using session::BookArgs;
using session::cancel_running_job;
using session::emit_open_book_changed;
using session::install_open_book;
using session::on_checked_book;
using session::read_book_args;
using session::revoke_ai_permits;
using session::stop_book_ai_work;

namespace {

namespace fs = std::filesystem;
using json::optional_arg;
using json::required_arg;
using lib::CommandContext;
using lib::CommandResult;

// Loads the settings, so the commands that need this folder call it before they take the open
// book.
fs::path backup_root(CommandContext& ctx) {
  return backup::backup_root_dir(ctx.shell.folders(),
                                 prefs::load_prefs(ctx.shell.folders().config));
}

// The common end of the commands that change the list: the page gets the fresh listing as the
// answer and need not ask for it again.
CommandResult listing_answer(const std::expected<work::DraftState, AppError>& listing) {
  if (!listing) return lib::fail(listing.error());
  return lib::OrderedJson(work::draft_state_json(*listing));
}

// Runs `body` with a connection of its own to the book file once the book
// check passes, under the open-book lock until the answer is built.
template <class Body>
CommandResult on_book_connection(CommandContext& ctx, const BookArgs& args, Body&& body) {
  // The connection belongs to this call and ends with it, so `body` must not keep a reference to
  // it. The open book comes along for its path and state.
  return on_checked_book(ctx, args, [&](work::OpenBook& open) -> CommandResult {
    auto conn = work::open_work_connection(open.path);
    if (!conn) return lib::fail(conn.error());
    return body(open, *conn);
  });
}

// Stops the draft-bound work of the open book and installs the new draft's
// connection. A running screenplay generation belongs to the book and goes on.
// The caller holds book_slot.
void switch_draft_session(AppState& state, work::OpenBook& book, work::OpenedDraft opened) {
  {
    // The job's mutex is released before the permits' mutex is taken, so the two are not held
    // together. Both are taken while the caller holds book_slot, so code that holds one of them
    // must not wait for book_slot.
    std::lock_guard job(state.running_job.mutex);
    cancel_running_job(state.running_job.value);
  }
  {
    std::lock_guard permits(state.ai_permits.mutex);
    revoke_ai_permits(state.ai_permits.value);
  }
  stop_book_ai_work(book);
  // The exchange empties the slot before the cancel is raised, so the book no longer shows a run
  // that has been told to stop.
  if (auto run = std::exchange(book.storyboard_run, std::nullopt)) run->cancel.raise();
  // Only the companion session's turn is cancelled here; the session itself is not reset, unlike
  // the plan and continue sessions below.
  if (book.companion_session) ai::llm::cancel_vidozod_turn(*book.companion_session);
  work::reset_book_session(book.session);
  book.session = work::BookSession{};
  book.relation_scan = work::RelationScanSlot{};
  book.storyboard_note.reset();
  book.plan_session.reset();
  book.continue_session.reset();
  // What was gathered for the old draft is replaced by empty tables and registries, or the new
  // draft would be answered from them.
  for (auto& table : book.keyed) table = work::KeyedTable{};
  book.relation_registries = relations::RelationRegistries{};
  work::reset_registry_state(book);
  // Work that kept the old token can tell by comparing that the book has moved on since it began.
  book.token = work::new_book_token();
  book.main_conn.reset();
  // The connection is replaced only after the work on the old one has been told to stop. The
  // book's path is not assigned, since the book stays the same and only its draft changes.
  book.conn = std::move(opened.conn);
  book.draft_file = std::move(opened.draft_file);
  book.draft_id = opened.draft_id;
}

bool script_run_active(const work::OpenBook& book) { return convert::run_active(book); }

CommandResult script_run_busy() {
  return lib::fail(AppError::script("这一集正在生成，请等它结束或先取消"));
}

// Makes `draft_id` current in the book's settings and in the open book. The
// draft's file is opened and the listing read before the setting commits, and
// the session switch after it cannot fail: either both change or neither.
std::expected<work::DraftState, AppError> switch_to_draft(AppState& state, work::OpenBook& open,
                                                          db::Connection& conn,
                                                          std::int64_t draft_id,
                                                          const fs::path& root) {
  // The draft is already the open one: the listing is read, nothing is written and running work is
  // not stopped.
  if (draft_id == open.draft_id) return work::resolve_draft_files(conn, open.path);
  // The opened draft is held in a local until the setting has been committed; if the commit fails
  // it is dropped and the session keeps its old connection.
  auto opened =
      work::open_companion_draft(conn, open.path, draft_id, root, !script_run_active(open));
  if (!opened) return std::unexpected(opened.error());
  auto listing = work::commit_current_draft(conn, open.path, draft_id);
  if (!listing) return listing;
  switch_draft_session(state, open, std::move(*opened));
  return listing;
}

// A missing word means balanced. An unknown one is refused and not replaced by the default, so a
// misspelt choice does not pass unnoticed.
std::expected<work::Fidelity, std::string> fidelity_arg(CommandContext& ctx) {
  auto word = optional_arg<std::string>(ctx.args, ctx.name, "fidelity");
  if (!word) return std::unexpected(word.error());
  if (!*word || **word == "balanced") return work::Fidelity::Balanced;
  if (**word == "faithful") return work::Fidelity::Faithful;
  if (**word == "cinematic") return work::Fidelity::Cinematic;
  return std::unexpected(json::invalid_args_text(
      ctx.name, "fidelity",
      "unknown variant `" + **word + "`, expected one of `faithful`, `balanced`, `cinematic`"));
}

// The listing reads the book file itself, also while a companion draft is
// current, under the open-book lock from the first check to the answer.
CommandResult drafts_list(CommandContext& ctx) {
  // Only the book is named, not the active draft, so the listing can be had even when the page's
  // idea of the current draft is out of date.
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  return on_named_book(ctx, *book_path, [](work::OpenBook& open) -> CommandResult {
    auto conn = work::open_work_readonly(open.path);
    if (!conn) return lib::fail(conn.error());
    return listing_answer(work::resolve_draft_files(*conn, open.path));
  });
}

CommandResult draft_create(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  auto fidelity = fidelity_arg(ctx);
  if (!fidelity) return lib::fail_text(fidelity.error());
  auto blank = required_arg<bool>(ctx.args, ctx.name, "blank");
  if (!blank) return lib::fail_text(blank.error());
  auto copy = required_arg<bool>(ctx.args, ctx.name, "copyDirad");
  if (!copy) return lib::fail_text(copy.error());
  // A reference into the app state. The copier below captures it, so it must stay valid until
  // create_script_draft has run.
  const runtime::WallClock& clock = ctx.shell.state<session::AppState>().wall_clock;
  // Left empty when copyDirad is false; an empty function stands for "copy nothing".
  work::CopyNovelSettingFn copy_setting;
  if (*copy)
    copy_setting = [&clock](db::Connection& book, db::Connection& companion,
                            std::int64_t draft_id) {
      return lore_sync::sync_dirad_into_companion(book, companion, draft_id, false, clock);
    };
  return on_book_connection(
      ctx, *args, [&](work::OpenBook& open, db::Connection& conn) -> CommandResult {
        // Two steps go in as functions: `blank` supplies the one that adds a first episode, and
        // without it an empty function is passed. The answer is the new draft's id; this command
        // does not make that draft current.
        auto id = work::create_script_draft(
            conn, open.path,
            {*title, *fidelity, *blank ? &chapters::add_first_episode : work::FirstEpisodeFn{},
             copy_setting});
        if (!id) return lib::fail(id.error());
        return lib::OrderedJson(*id);
      });
}

CommandResult draft_set_current(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  fs::path root = backup_root(ctx);
  // Set inside the body and read after it, because the event must wait until the lock is released.
  bool switched = false;
  auto result = on_book_connection(ctx, *args, [&](work::OpenBook& open, db::Connection& conn) {
    auto& state = ctx.shell.state<AppState>();
    auto before = open.draft_id;
    auto listing = switch_to_draft(state, open, conn, *draft_id, root);
    // Compares the ids rather than trusting the request: with draft 2 open, asking for 2 or
    // failing to open 3 leaves this false and no event is sent.
    switched = open.draft_id != before;
    return listing_answer(listing);
  });
  // By now on_book_connection has returned and let go of the open book, so a listener that asks
  // for the book is not kept waiting by this command.
  if (switched) emit_open_book_changed(ctx.shell, ctx.shell.state<AppState>());
  return result;
}

CommandResult draft_rename(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  // Only the draft list changes, so neither the session nor the registry state is reset.
  return on_book_connection(ctx, *args, [&](work::OpenBook& open, db::Connection& conn) {
    return listing_answer(work::rename_draft(conn, open.path, *draft_id, *title));
  });
}

CommandResult draft_set_deleted(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  auto deleted = required_arg<bool>(ctx.args, ctx.name, "deleted");
  if (!deleted) return lib::fail_text(deleted.error());
  fs::path root = backup_root(ctx);
  bool switched = false;
  auto result = on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // A busy draft is refused only for deletion; restoring one passes this check.
    if (*deleted)
      if (auto busy = convert::busy_draft_error(open, *draft_id))
        return lib::fail(std::move(*busy));
    auto conn = work::open_work_connection(open.path);
    if (!conn) return lib::fail(conn.error());
    // Deleting or restoring a draft starts a new draft state, whichever draft
    // stays current.
    auto in_place = [&](bool to) {
      // The registry state is reset only after the write has succeeded, so a refused change leaves
      // it as it was.
      auto listing = work::set_draft_deleted(*conn, open.path, *draft_id, to);
      if (listing) work::reset_registry_state(open);
      return listing_answer(listing);
    };
    // Takes the cases that leave the shown draft alone. With draft 3 active, deleting 2 or
    // restoring 5 ends here, while deleting 3 goes on below.
    if (!*deleted || *draft_id != args->active_draft) return in_place(*deleted);
    // The draft being shown goes: the main draft takes its place, opened
    // before anything is written so that a failure changes nothing.
    auto primary = work::primary_draft_id(*conn);
    if (!primary) return lib::fail(primary.error());
    // The main draft has no other draft to take its place, so nothing is opened for it and
    // set_draft_deleted gives the answer.
    if (*primary == *draft_id) return in_place(true);
    auto opened = work::open_companion_draft(*conn, open.path, *primary, root, true);
    if (!opened) return lib::fail(opened.error());
    // If this write fails, `opened` is dropped unused and the session still shows the old draft.
    auto listing = work::set_draft_deleted(*conn, open.path, *draft_id, true);
    if (!listing) return lib::fail(listing.error());
    // Comes after the write, since nothing that follows can fail. It resets the registry state
    // itself, so in_place is not needed on this path.
    switch_draft_session(ctx.shell.state<AppState>(), open, std::move(*opened));
    switched = true;
    return listing_answer(listing);
  });
  if (switched) emit_open_book_changed(ctx.shell, ctx.shell.state<AppState>());
  return result;
}

CommandResult draft_enable_dirad(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  fs::path root = backup_root(ctx);
  bool switched = false;
  auto result = on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // Asked before a connection is opened, so nothing is written while a generation runs.
    if (script_run_active(open)) return script_run_busy();
    auto conn = work::open_work_connection(open.path);
    if (!conn) return lib::fail(conn.error());
    // Draft 1 lives in the book file once enabled; its connection is opened
    // before anything is written, so that the switch after the commit cannot fail.
    std::optional<work::OpenedDraft> opened;
    // When draft 1 is already current, `opened` stays empty; then no session is switched, no event
    // is sent and only the registry state is reset.
    if (open.draft_id != work::kMainDraftId) {
      auto main = work::open_book_file_for_work(open.path, work::kMainDraftId, root, true);
      if (!main) return lib::fail(main.error());
      opened = std::move(*main);
    }
    // A failure here returns with `opened` unused, so the session stays on the draft it had.
    auto listing = work::enable_novel_draft(*conn, open.path, root);
    if (!listing) return lib::fail(listing.error());
    if (opened)
      switch_draft_session(ctx.shell.state<AppState>(), open, std::move(*opened));
    else
      work::reset_registry_state(open);
    switched = opened.has_value();
    return listing_answer(listing);
  });
  if (switched) emit_open_book_changed(ctx.shell, ctx.shell.state<AppState>());
  return result;
}

CommandResult draft_relink(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto draft_id = required_arg<std::int64_t>(ctx.args, ctx.name, "draftId");
  if (!draft_id) return lib::fail_text(draft_id.error());
  auto picked = required_arg<platform::PagePath>(ctx.args, ctx.name, "path");
  if (!picked) return lib::fail_text(picked.error());
  return on_book_connection(ctx, *args, [&](work::OpenBook& open, db::Connection& conn) {
    return listing_answer(work::relink_draft(conn, open.path, *draft_id, picked->path()));
  });
}

CommandResult draft_rebase_folder(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return on_checked_book(ctx, *args, [&](work::OpenBook& open) -> CommandResult {
    // The companion files move; none of them may be open for work meanwhile.
    if (!work::same_path_components(open.draft_file.native(), open.path.native()))
      return lib::fail(AppError::script("请先切回主稿再改稿件文件夹名称"));
    auto conn = work::open_work_connection(open.path);
    if (!conn) return lib::fail(conn.error());
    // The path check above speaks only for the draft being shown. A generation belongs to the book
    // and goes on after a switch to the main draft, so it has to be ruled out separately.
    if (script_run_active(open)) return script_run_busy();
    return listing_answer(work::rebase_drafts_folder(*conn, open.path));
  });
}

// Answers a path and creates nothing itself; draft_save_as builds the book and takes the path from
// its own request.
CommandResult draft_save_as_path(CommandContext& ctx) {
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  auto title = required_arg<std::string>(ctx.args, ctx.name, "title");
  if (!title) return lib::fail_text(title.error());
  return on_named_book(ctx, *book_path, [&](work::OpenBook& open) -> CommandResult {
    return lib::OrderedJson(work::path_text(work::free_book_path_for(open.path, *title)));
  });
}

std::expected<work::SaveAsRequest, std::string> save_as_request(CommandContext& ctx) {
  auto request = required_arg<lib::Json>(ctx.args, ctx.name, "request");
  if (!request) return std::unexpected(request.error());
  // The request's members are refused as if they were the command's own.
  using R = work::SaveAsRequest;
  // Each entry ties a key of the request to its member; a member added to SaveAsRequest is filled
  // in only once it has an entry here.
  static const json::Field<R> kFields[] = {
      json::field<&R::draft_id>("draftId"),
      json::field<&R::path>("path"),
      json::field<&R::title>("title"),
      json::field<&R::move_out>("moveOut"),
      json::field<&R::keep_source>("keepSource"),
  };
  return json::read_args<R>(*request, ctx.name, kFields);
}

// The new book is built and opened under the open-book lock; installing it
// (which retires the old book) follows once the lock is released.
CommandResult draft_save_as(CommandContext& ctx) {
  auto args = read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = save_as_request(ctx);
  if (!request) return lib::fail_text(request.error());
  fs::path root = backup_root(ctx);
  // Carries the saved book out as a value instead of an answer, because the installation below
  // replaces the current book and has to wait until the lock on it is released.
  auto saved = result_on_checked_book(
      ctx, *args, [&](work::OpenBook& open) -> std::expected<work::SavedAsBook, AppError> {
        if (script_run_active(open))
          return std::unexpected(AppError::script("请等这份剧本生成结束后再另存"));
        return work::save_draft_as_book(open.conn, open.path, args->active_draft, *request, root);
      });
  if (!saved) return lib::fail(saved.error());
  auto& state = ctx.shell.state<AppState>();
  nlohmann::ordered_json answer;
  answer["book"] = work::book_info_json(saved->info);
  // A failed move does not fail the command: the new book exists by then, so its text goes out
  // beside the book, and null when there was none.
  answer["moveError"] = saved->move_error ? nlohmann::ordered_json(*saved->move_error) : nullptr;
  // Loads the state stored in the new file, then sets the draft's file and id to the ones the save
  // has opened, so that connection, file and id belong together. `info` is left in `saved` for the
  // lines below.
  auto opened = work::load_opened_book_state(saved->path, std::move(saved->opened.conn));
  opened->draft_file = saved->opened.draft_file;
  opened->draft_id = saved->opened.draft_id;
  // As when a book is opened, a recent list that was not saved does not undo the installation; the
  // note goes into the `book` part of the answer.
  if (auto unlisted = install_open_book(ctx.shell, state, std::move(opened), saved->info))
    answer["book"]["note"] = session::recent_list_note("书已另存", *unlisted);
  return lib::OrderedJson(answer);
}

CommandResult draft_word_stats(CommandContext& ctx) {
  auto book_path = required_arg<std::string>(ctx.args, ctx.name, "bookPath");
  if (!book_path) return lib::fail_text(book_path.error());
  return on_named_book(ctx, *book_path, [](work::OpenBook& open) -> CommandResult {
    auto stats = work::draft_word_stats(open.path);
    if (!stats) return lib::fail(stats.error());
    lib::OrderedJson out = lib::OrderedJson::array();
    // The answer is a list of pairs, not an object keyed by draft, so ids stay numbers. Draft 2
    // with 300 words, 40 of them today, becomes [2, {"bookWords": 300, "todayWords": 40}].
    for (auto& s : *stats) {
      out.push_back(
          lib::OrderedJson::array({s.draft_id, lib::OrderedJson{{"bookWords", s.book_words},
                                                                {"todayWords", s.today_words}}}));
    }
    return out;
  });
}

}  // namespace

// Does more than fill the table: it also installs the setting sync, so it must run before a draft
// is moved out of the book file.
void register_drafts_commands(lib::CommandTable& table) {
  // A draft moved out of the book file takes the novel's setting afresh.
  work::install_companion_setting_sync(
      [](db::Connection& novel, db::Connection& companion, std::int64_t draft_id) {
        // Differs from the copy in draft_create in two arguments: the flag is true and the clock
        // is a default one, since no app state is at hand here.
        return lore_sync::sync_dirad_into_companion(novel, companion, draft_id, true, {});
      });
  table.add("draft_create", &draft_create);
  table.add("draft_enable_dirad", &draft_enable_dirad);
  table.add("draft_rebase_folder", &draft_rebase_folder);
  table.add("draft_relink", &draft_relink);
  table.add("draft_rename", &draft_rename);
  table.add("draft_save_as", &draft_save_as);
  table.add("draft_save_as_path", &draft_save_as_path);
  table.add("draft_set_current", &draft_set_current);
  table.add("draft_set_deleted", &draft_set_deleted);
  table.add("draft_word_stats", &draft_word_stats);
  table.add("drafts_list", &drafts_list);
}

}  // namespace quillstead::commands
