/*
 * Answers the page's requests about a relation scan, with the open book's relation_scan slot as
 * the state the handlers share under the book lock. An estimate plans the chapters and, unless it
 * is a preview, leaves a ticket in the slot. Start checks that ticket, redeems a permit when there
 * is work, moves the slot into a run and spawns it once the lock is released. Status reads the
 * run's live figures or the slot's stored ones, and undo uses up the slot's list of automatic
 * writes. Progress events go out after the lock is dropped.
 */
#include "commands/relations/scan_commands.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "ai_run/prepare.h"
#include "json/args.h"
#include "relation_scan/estimate.h"
#include "relation_scan/scan_start.h"
#include "relations/baseline.h"
#include "relations/observations.h"
#include "relations/state.h"
#include "relations/storage/quotes.h"
#include "relations/storage/scan_chapters.h"
#include "session/ai_metering.h"
#include "session/book_access.h"
#include "session/relation_scan_spawn.h"
#include "work/drafts.h"

namespace quillstead::commands {

namespace {

namespace rel = quillstead::relations;
namespace scan = ai::relations;
using json::OrderedJson;
using lib::CommandContext;
using lib::CommandResult;

// Refusal texts: AI has to be switched on in the settings first, the AI pass has to be reopened
// and the API key verified again, and the automatic writes of this batch can no longer be undone.
constexpr std::string_view kAiOff = "请在设置里开启 AI 后再整理人物关系";
constexpr std::string_view kPermitRefused = "请重新打开 AI 整理并验证 API Key";
constexpr std::string_view kUndoGone = "这次整理的自动写入已无法撤销。";

// One counter for the process: the tickets of one run are "1", "2", ...
std::atomic<std::uint64_t> next_ticket{1};

using Fail = std::unexpected<AppError>;

// The observations the pending review still holds, by database id.
std::expected<std::set<std::int64_t>, AppError> relation_review_state(db::Connection& conn) {
  // Only its failure counts: the main draft is gone.
  if (auto main = work::draft_is_script(conn, 1); !main) return Fail(std::move(main.error()));
  // Chapters and state are both read for draft 1, the same draft whose existence was just checked.
  auto chapters = rel::load_scan_chapters(conn, 1);
  if (!chapters) return Fail(std::move(chapters.error()));
  auto state = rel::relation_state_as_of(conn, std::move(*chapters), std::nullopt, false, 1);
  if (!state) return Fail(std::move(state.error()));
  std::set<std::int64_t> out;
  // A pending item without an adoption draft has no row id to match against a batch, so it is left
  // out.
  for (const auto& p : state->pending)
    if (p.adoption_draft) out.insert(p.adoption_draft->row_id);
  return out;
}

// The automatically written observations of the last batch that now stand
// as conflicts with the author's relations.
std::expected<std::uint64_t, AppError> count_scan_conflicts(db::Connection& conn,
                                                            const std::vector<std::int64_t>& ids) {
  // With nothing written automatically there is nothing to count, and the database is not read.
  if (ids.empty()) return 0;
  auto revealed = rel::any_revelation_observed(conn);
  if (!revealed) return Fail(std::move(revealed.error()));
  // Once a revelation has been observed, a conflict is a batch row that is still pending in the
  // whole draft's state. Without one, the rows are judged one by one below, and only the chapters
  // they come from are loaded.
  if (*revealed) {
    auto pending = relation_review_state(conn);
    if (!pending) return Fail(std::move(pending.error()));
    std::uint64_t n = 0;
    // Counts per listed id: ids 4, 9, 12 against a pending set of 4 and 12 give 2.
    for (const auto id : ids) n += pending->contains(id) ? 1 : 0;
    return n;
  }
  auto roster = rel::load_person_roster(conn, false);
  if (!roster) return Fail(std::move(roster.error()));
  auto ordinals = rel::list_main_chapter_ids(conn);
  if (!ordinals) return Fail(std::move(ordinals.error()));
  auto rows = rel::load_relation_observations(conn, rel::ObservationKey::Id, ids);
  if (!rows) return Fail(std::move(rows.error()));
  // The set drops repeats and sorts, so rows from chapters 7, 3 and 7 load chapters 3 and 7 once
  // each.
  std::set<std::int64_t> chapter_set;
  for (const auto& row : *rows) chapter_set.insert(row.chapter_id);
  const std::vector<std::int64_t> chapter_ids(chapter_set.begin(), chapter_set.end());
  auto chapters = rel::load_scan_chapters(conn, 1, rel::chapter_id_array(chapter_ids));
  if (!chapters) return Fail(std::move(chapters.error()));
  std::uint64_t n = 0;
  // A row has to pass each test in turn to count: its chapter was loaded and is not ignored, its
  // quote can still be located in the text, its earlier evidence still holds, and the merge with
  // the author's edits reports a conflict. A failed test drops the row, while a failed read ends
  // the whole count with its error.
  for (const auto& row : *rows) {
    const auto chapter = std::ranges::find(*chapters, row.chapter_id, &rel::ScanChapter::id);
    if (chapter == chapters->end() || chapter->ignored) continue;
    if (!rel::locate_observation_quote(row, chapter->content, chapter->source_hash)) continue;
    const auto& previous = row.payload.previous_evidence;
    // Earlier evidence is checked only for a row whose review is empty; a reviewed row goes
    // straight to the merge.
    if (rel::is_empty_review(row.review) && previous) {
      auto holds = rel::chapter_text_and_hash(conn, previous->chapter_id, previous->source_hash,
                                              row.chapter_id);
      if (!holds) return Fail(std::move(holds.error()));
      if (!*holds) continue;
    }
    auto conflict = rel::merge_author_edits(conn, **roster, row, *ordinals);
    if (!conflict) return Fail(std::move(conflict.error()));
    if (*conflict) ++n;
  }
  return n;
}

// The remaining chapters as the status lists them.
std::string remaining_chapters_text(const std::vector<work::RemainingChapter>& remaining) {
  // Also passed to the run's summary as its writer, so a live list and a stored one have the same
  // shape. The reserve is only a starting size, and longer titles make the buffer grow.
  json::TextWriter out;
  out.reserve(64 * remaining.size());
  out.begin_array();
  for (const auto& r : remaining) {
    out.begin_object();
    out.key("id");
    out.integer(r.id);
    out.key("title");
    out.string(r.title);
    // The key is left out for a chapter without an error, rather than written as null.
    if (r.error) {
      out.key("error");
      out.string(*r.error);
    }
    out.end_object();
  }
  out.end_array();
  return std::string(out.text());
}

// Written straight as text: the page asks for it after every event, and a
// long batch lists hundreds of chapters still to go. `remaining_text`, when
// given, is the list already written (a running batch keeps it).
CommandResult status_answer(const work::RelationScanStatus& s,
                            const std::string* remaining_text = nullptr) {
  auto out = lib::answer_writer();
  out.reserve(256 + (remaining_text ? remaining_text->size() : 64 * s.remaining.size()));
  out.begin_object();
  out.key("state");
  out.string(work::scan_run_state_word(s.state));
  out.key("done");
  out.integer(static_cast<std::int64_t>(s.done));
  out.key("total");
  out.integer(static_cast<std::int64_t>(s.total));
  out.key("costFen");
  // The cost goes through the JSON library's own number formatting and is inserted as finished
  // text.
  out.raw(json::compact_text(OrderedJson(s.cost_fen)));
  out.key("error");
  if (s.error)
    out.string(*s.error);
  else
    out.null();
  // Unlike error, which is null when there is none, batchId is absent when there is no batch.
  if (s.batch_id) {
    out.key("batchId");
    out.string(*s.batch_id);
  }
  out.key("autoWritten");
  out.integer(static_cast<std::int64_t>(s.auto_written));
  out.key("conflicts");
  out.integer(static_cast<std::int64_t>(s.conflicts));
  out.key("undoAvailable");
  out.boolean(s.undo_available);
  // A list passed in is inserted as it is, even when it holds no chapters; without one, an empty
  // list in the status leaves the key out.
  if (remaining_text) {
    out.key("remainingChapters");
    out.raw(*remaining_text);
  } else if (!s.remaining.empty()) {
    out.key("remainingChapters");
    out.raw(remaining_chapters_text(s.remaining));
  }
  out.end_object();
  return std::move(out).finish();
}

// Picks between two sources. While a run is in the slot and its state is Running, the answer is
// put together from the run's own summary without opening the main file. Otherwise it starts from
// the stored status, and a state other than Running has its conflicts and undo flag worked out
// anew.
CommandResult relations_scan_status(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> CommandResult {
    auto& slot = book.relation_scan;
    if (slot.running && slot.status.state == work::ScanRunState::Running) {
      // Conflicts and undo stay as the batch began; the run's list is
      // written once per change, not once per call.
      auto& run = *slot.running;
      const auto live = run.summary(remaining_chapters_text);
      work::RelationScanStatus status;
      status.error = slot.status.error;
      status.batch_id = slot.status.batch_id;
      status.total = slot.status.total;
      // Done is derived from what is left: a total of 10 with 3 remaining gives 7. Should more
      // remain than the total, the answer is 0 instead of a subtraction below zero.
      status.done = status.total > live.remaining ? status.total - live.remaining : 0;
      status.cost_fen = work::scan_cost_fen(run.prices(), run.tokens());
      status.auto_written = live.auto_written;
      status.conflicts = slot.status.conflicts;
      status.undo_available = slot.status.undo_available;
      status.state = slot.status.state;
      return status_answer(status, live.remaining_text.get());
    }
    // Works on a copy, so the live progress and fresh counts below are not stored back in the
    // slot.
    work::RelationScanStatus status = slot.status;
    // A run can still sit in the slot after the state has left Running; its progress is then laid
    // over the stored figures.
    if (slot.running) work::apply_live_progress(status, *slot.running);
    if (status.state != work::ScanRunState::Running) {
      auto conn = work::main_file_connection(book);
      if (!conn) return lib::fail(conn.error());
      // Counted on each such call, because the author's edits between two calls can change which
      // rows conflict.
      auto conflicts = count_scan_conflicts(**conn, slot.observation_ids);
      if (!conflicts) return lib::fail(conflicts.error());
      status.conflicts = *conflicts;
      status.undo_available = work::distinct_undo_keys(slot.undo) > 0;
    }
    return status_answer(status);
  });
}

// Asks the run to stop and answers null without waiting for it here. It goes through the general
// book check, not scan_book, so the novel draft is not required for a cancel.
CommandResult relations_scan_cancel(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto& state = ctx.shell.state<session::AppState>();
  std::string path;
  {
    // The lock covers finding the book, cancelling and copying its path. The path is copied
    // because the book may be closed or replaced once the lock is released, and the event is sent
    // after that.
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    work::cancel_relation_scan((*book)->relation_scan);
    path = (*book)->path.string();
  }
  session::emit_relation_scan_progress(ctx.shell, path);
  return OrderedJson();
}

// Under the book lock: the open book the page names on the novel draft, and
// its main file.
std::expected<std::pair<work::OpenBook*, db::Connection*>, AppError> scan_book(
    session::AppState& state, const session::BookArgs& args) {
  auto book = session::checked_book(state, args.book_path, args.active_draft);
  if (!book) return Fail(std::move(book.error()));
  auto conn = work::main_file_connection(**book);
  if (!conn) return Fail(std::move(conn.error()));
  if (auto novel = ai::run::check_novel_draft(**conn); !novel)
    return Fail(std::move(novel.error()));
  // Both pointers are borrowed from the open book, so callers use them only while they hold the
  // lock they called under.
  return std::pair{*book, *conn};
}

// Starts from an explicit array, so no chapters gives an empty list and not null.
OrderedJson chapter_list(const std::vector<rel::PlannedScanChapter>& chapters) {
  OrderedJson out = OrderedJson::array();
  for (const auto& c : chapters) out.push_back({{"id", c.chapter_id}, {"title", c.title}});
  return out;
}

// Plans the scan and prices it without starting anything. A preview only reports; a full estimate
// also leaves a ticket holding the plan, the model choice and the requested chapters for
// relations_scan_start to check.
CommandResult relations_scan_estimate(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  // An absent chapterIds is passed to the planner as absent, distinct from an empty list, whereas
  // an absent contextChapterIds becomes an empty list further down.
  auto chapter_ids =
      json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "chapterIds");
  if (!chapter_ids) return lib::fail_text(chapter_ids.error());
  auto contiguous = json::optional_arg<bool>(ctx.args, ctx.name, "requireContiguous");
  if (!contiguous) return lib::fail_text(contiguous.error());
  auto context_ids =
      json::optional_arg<std::vector<std::int64_t>>(ctx.args, ctx.name, "contextChapterIds");
  if (!context_ids) return lib::fail_text(context_ids.error());
  auto preview = json::optional_arg<bool>(ctx.args, ctx.name, "previewOnly");
  if (!preview) return lib::fail_text(preview.error());
  const bool preview_only = preview->value_or(false);

  // Read before the lock is taken. The ticket keeps this choice, and start hands its own fresh
  // choice to the ticket check.
  const work::ScanModelChoice choice = session::choose_scan_model(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  std::lock_guard lock(state.book_slot.mutex);
  auto book = scan_book(state, *args);
  if (!book) return lib::fail(book.error());
  auto& slot = book->first->relation_scan;
  // No plan is made while a scan is running or still stopping, and these refusals come before the
  // tickets are touched.
  if (slot.stopping) return lib::fail(AppError::book_changed());
  if (slot.running) return lib::fail(AppError::ai(std::string(scan::kScanRunning)));
  // Earlier tickets go before the planning, so an estimate that then fails leaves none behind. A
  // preview keeps them, and a ticket already handed out survives it.
  if (!preview_only) slot.tickets.clear();
  const std::vector<std::int64_t> contexts = context_ids->value_or(std::vector<std::int64_t>{});
  auto plan =
      rel::plan_relation_scan(*book->second, *chapter_ids, contiguous->value_or(false), contexts);
  if (!plan) return lib::fail(plan.error());
  const auto roster = scan::scan_roster_of(plan->characters);
  const auto cost =
      scan::estimate_relation_scan(plan->targets, plan->contexts, roster, choice.provider);
  // Tallies the targets by the numeric value of their scan reason: reasons 0, 0 and 3 give 2, 0,
  // 0, 1. The bound keeps a value of 4 or more from indexing past the array, and such a target
  // still counts in chapters.
  std::uint64_t classes[4] = {0, 0, 0, 0};
  for (const auto& c : plan->targets) {
    const auto k = static_cast<std::size_t>(c.scan_reason);
    if (k < 4) ++classes[k];
  }
  OrderedJson out = OrderedJson::object();
  // A preview takes no number from the counter, and nothing is issued for it below.
  const std::uint64_t id = preview_only ? 0 : next_ticket.fetch_add(1);
  const std::string ticket = preview_only ? std::string() : std::to_string(id);
  out["ticket"] = ticket;
  out["provider"] = choice.provider == ai::llm::Service::OpenAi ? "OpenAI" : "DeepSeek";
  out["chapters"] = plan->targets.size();
  out["targetChapters"] = chapter_list(plan->targets);
  out["contextChapters"] = chapter_list(plan->contexts);
  out["newChapters"] = classes[0];
  out["changedChapters"] = classes[1];
  out["ruleUpdateChapters"] = classes[2];
  out["contextUpdateChapters"] = classes[3];
  out["characters"] = cost.characters;
  out["minFen"] = cost.min_fen;
  out["maxFen"] = cost.max_fen;
  // False when no chapter needs scanning; start then asks for neither the AI setting nor a permit.
  out["requiresNetwork"] = !plan->targets.empty();
  // Comes last because the plan is moved into the ticket, and the answer above still reads from
  // it. The issue time is from the same steady clock that start passes to the check.
  if (!preview_only)
    slot.tickets.issue_as(
        id, work::RelationScanTicket{choice, contexts, std::move(*plan), *chapter_ids},
        state.steady_clock.now());
  return out;
}

// Turns an estimate's ticket into a run. Under the lock it checks the ticket and permit and moves
// the slot on, copying out what the run needs; the spawn follows once the lock is released.
CommandResult relations_scan_start(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto ticket = json::required_arg<std::string>(ctx.args, ctx.name, "ticket");
  if (!ticket) return lib::fail_text(ticket.error());
  auto permit = json::optional_arg<std::uint64_t>(ctx.args, ctx.name, "permit");
  if (!permit) return lib::fail_text(permit.error());

  // The settings and the key store are read before any lock.
  const work::ScanModelChoice choice = session::choose_scan_model(ctx.shell);
  const session::AiAccessNow now = session::read_ai_access_now(ctx.shell);
  auto& state = ctx.shell.state<session::AppState>();
  // Stays empty when the ticket has no targets, which is how the code after the lock knows there
  // is no run to spawn.
  std::optional<scan::ScanBegin> begun;
  ai::llm::SharedProvider client;
  work::BookToken token;
  std::string path;
  std::int64_t draft = 1;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = scan_book(state, *args);
    if (!book) return lib::fail(book.error());
    work::OpenBook& open = *book->first;
    auto& slot = open.relation_scan;
    path = open.path.string();
    // Checked before the permit, so a refused ticket returns without redeeming one. The result is
    // the number of chapters to scan.
    auto targets = scan::check_relation_scan_ticket(slot, *book->second, *ticket, choice,
                                                    state.steady_clock.now());
    if (!targets) return lib::fail(targets.error());
    if (*targets == 0) {
      // With nothing to scan the slot still goes through the same begin step, without prices, and
      // the outcome is not needed.
      scan::begin_relation_scan(slot, {});
      slot.linked_run.reset();
    } else {
      if (!choice.ai_enabled) return lib::fail(AppError::ai(std::string(kAiOff)));
      // No permit has id 0: an absent one is refused as an unknown one is.
      auto verified = session::redeem_ai_permit(state, permit->value_or(0), open, now.access);
      if (!verified) return lib::fail(AppError::ai(std::string(kPermitRefused)));
      // Prices are read from the verified permit here, before it is moved into the client below.
      auto outcome = scan::begin_relation_scan(slot, (*verified)->prices());
      if (!outcome.had_ticket) return lib::fail(AppError::ai(std::string(scan::kScanTicketStale)));
      // The link to an earlier run is dropped only after the ticket has been accepted.
      slot.linked_run.reset();
      begun = std::move(outcome.begun);
      client = session::new_metered_client(ctx.shell, std::move(*verified));
      token = open.token;
      draft = open.draft_id;
    }
  }
  // No run will report for an empty scan, so the event is sent from here.
  if (!begun) {
    session::emit_relation_scan_progress(ctx.shell, path);
    return OrderedJson();
  }
  session::spawn_relation_scan(ctx.shell, args->book_path, draft, std::move(token),
                               std::move(*begun), std::move(client));
  return OrderedJson();
}

// Takes back the last batch's automatic writes and answers how many relations were restored and
// how many skipped. The lock is held for the whole undo, so no scan can start in the slot
// meanwhile.
CommandResult relations_scan_undo(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto batch = json::required_arg<std::string>(ctx.args, ctx.name, "batchId");
  if (!batch) return lib::fail_text(batch.error());
  auto& state = ctx.shell.state<session::AppState>();
  OrderedJson out = OrderedJson::object();
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    auto& slot = (*book)->relation_scan;
    if (slot.stopping) return lib::fail(AppError::book_changed());
    if (slot.running) return lib::fail(AppError::ai(std::string(scan::kScanRunning)));
    // The batch has to be the one the slot holds and must have entries left. A successful undo
    // empties the list, so asking again with the same batch id is refused here.
    if (!slot.status.batch_id || *slot.status.batch_id != *batch ||
        work::distinct_undo_keys(slot.undo) == 0)
      return lib::fail(AppError::lore(std::string(kUndoGone)));
    auto conn = work::main_file_connection(**book);
    if (!conn) return lib::fail(conn.error());
    auto counts = undo_scan_batch(**conn, slot.undo);
    if (!counts) return lib::fail(counts.error());
    out["restored"] = counts->first;
    out["skipped"] = counts->second;
  }
  session::emit_relation_scan_progress(ctx.shell, args->book_path);
  return out;
}

}  // namespace

// The handlers are local to this file, so other code reaches them through the names entered here.
void register_relation_scan_commands(lib::CommandTable& table) {
  table.add("relations_scan_status", relations_scan_status);
  table.add("relations_scan_cancel", relations_scan_cancel);
  table.add("relations_scan_estimate", relations_scan_estimate);
  table.add("relations_scan_start", relations_scan_start);
  table.add("relations_scan_undo", relations_scan_undo);
}

}  // namespace quillstead::commands
