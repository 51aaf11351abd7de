#include "commands/results/ai_results_commands.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "ai_run/registry.h"
#include "ai_run/status.h"
#include "commands/lore/lore_events.h"
#include "lib/record_arg.h"
#include "results/changes/review_list.h"
#include "results/changes/stale_changes.h"
#include "results/confirm_apply.h"
#include "results/confirm_records.h"
#include "results/confirm_rows.h"
#include "results/confirm_undo.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/issued_records.h"
#include "work/open_book.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;

// Under the open-book lock: the run registry's lock is taken inside it.
bool takes_stored_changes(CommandContext& ctx, std::string_view book_path) {
  return ai::run::ai_run_blocks_review(ctx.shell.state<session::AppState>().running_job, book_path);
}

// The pending detected changes of the whole book, in reading order,
// recomputed first when they are stale, unless the run asks for them as stored.
CommandResult ai_changes(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_book_file(ctx, *args, [&](db::Connection& conn) -> CommandResult {
    if (auto r = ai::run::refresh_changes_unless_blocked(
            conn, takes_stored_changes(ctx, args->book_path));
        !r)
      return lib::fail(r.error());
    auto list = ai::results::list_ai_changes(conn);
    if (!list) return lib::fail(list.error());
    auto out = json::OrderedJson::array();
    for (const auto& entry : *list) out.push_back(ai::results::change_review_json(entry));
    return out;
  });
}

// What the book journals (work/issued_records.h): every undo record the
// confirmation answers, and every set of decisions it applied, noted with
// the undo record that confirmation answered.
constexpr std::string_view kUndoRecord = "ai_confirm";
constexpr std::string_view kAppliedDecisions = "ai_confirm_input";

// The recomputation of stale changes and the decisions share one write
// transaction: a failed apply takes the recomputation back with it, so a
// refusal leaves the marker and the stored changes exactly as they were.
// `repeat`: these very decisions were applied before and that confirmation
// still stands (its undo record unused), as after a double click. Rows they
// name found decided are then that confirmation's own doing, not a stale
// page: the answer is none and nothing is written.
std::expected<std::optional<ai::results::ConfirmResult>, AppError> confirm_on_fresh_changes(
    db::Connection& conn, bool take_stored, const ai::results::ConfirmInput& input, bool repeat) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (!take_stored) {
    auto dirty = ai::results::ai_changes_dirty(conn);
    if (!dirty) return std::unexpected(std::move(dirty.error()));
    if (*dirty)
      if (auto r = ai::results::refresh_ai_changes_in(conn); !r)
        return std::unexpected(std::move(r.error()));
  }
  if (repeat) {
    auto gone = ai::results::confirmation_rows_gone(conn, input);
    if (!gone) return std::unexpected(std::move(gone.error()));
    if (*gone) return std::nullopt;  // the guard rolls the recomputation back
  }
  auto result = ai::results::apply_confirmation_in(conn, input);
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(std::move(r.error()));
  return std::move(*result);
}

// The undo record of an earlier confirmation of these very decisions, while
// that record is still unused.
std::optional<json::OrderedJson> earlier_undo(const work::OpenBook& book, const json::Json& sent) {
  const auto note = book.issued.note(kAppliedDecisions, sent);
  if (!note || note->empty()) return std::nullopt;
  auto undo = json::OrderedJson::parse(*note, nullptr, false);
  if (undo.is_discarded() || !book.issued.holds(kUndoRecord, json::Json(undo))) return std::nullopt;
  return undo;
}

// A repeat (a double click) changes nothing and says so, and hands back the
// first confirmation's undo record, so whichever answer the page keeps
// still takes that confirmation back.
json::OrderedJson repeat_answer(const json::OrderedJson& undo) {
  json::OrderedJson o = json::OrderedJson::object();
  o["created"] = 0;
  o["updated"] = 0;
  o["changes"] = 0;
  o["undo"] = undo;
  return o;
}

CommandResult ai_confirm(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto input = lib::read_record_arg(ctx, "input", ai::results::parse_confirm_input);
  if (!input) return lib::fail_text(input.error());
  const json::Json& sent = ctx.args.at("input");
  return session::on_book_file(
      ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
        {
          auto& slot = ctx.shell.state<session::AppState>().running_job;
          std::lock_guard lock(slot.mutex);
          if (auto r = ai::run::check_no_run_of_book(slot.value, args->book_path); !r)
            return lib::fail(r.error());
        }
        const auto earlier = earlier_undo(book, sent);
        auto result = confirm_on_fresh_changes(conn, takes_stored_changes(ctx, args->book_path),
                                               *input, earlier.has_value());
        if (!result) return lib::fail(result.error());
        if (!*result) return repeat_answer(*earlier);
        auto answer = ai::results::confirm_result_json(**result);
        const auto& undo = answer["undo"];
        book.issued.issue(kUndoRecord, undo);
        book.issued.issue(kAppliedDecisions, sent, json::compact_text(undo));
        return answer;
      });
}

// Accepted while a run works: the undo only takes back what the author
// decided. Only a record this book answered and has not taken back yet is
// honoured: one copied from the current rows would pass every row check.
CommandResult ai_undo_confirm(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto undo = lib::read_record_arg(ctx, "undo", ai::results::parse_confirm_undo);
  if (!undo) return lib::fail_text(undo.error());
  const json::Json& sent = ctx.args.at("undo");
  return session::on_book_file(
      ctx, *args, [&](work::OpenBook& book, db::Connection& conn) -> CommandResult {
        if (!book.issued.holds(kUndoRecord, sent))
          return lib::fail(AppError::lore(std::string(ai::results::kUndoConflictText)));
        if (auto r = ai::results::undo_confirmation(conn, *undo); !r) return lib::fail(r.error());
        book.issued.spend(kUndoRecord, sent);
        return json::OrderedJson();
      });
}

}  // namespace

void register_ai_results_commands(lib::CommandTable& table) {
  table.add("ai_changes", ai_changes);
  table.add("ai_confirm", &announcing_lore<&ai_confirm>);
  table.add("ai_undo_confirm", &announcing_lore<&ai_undo_confirm>);
}

}  // namespace quillstead::commands
