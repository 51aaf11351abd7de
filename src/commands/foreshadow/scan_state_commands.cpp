// Following the foreshadow scan: its progress, the failure of the last scan
// and the current report with public ids, and cancelling a running scan.
#include <mutex>

#include "commands/foreshadow/scan_commands.h"
#include "foreshadow/registry_base.h"
#include "foreshadow/registry_view.h"
#include "foreshadow_scan/report/report_reader.h"
#include "json/args.h"
#include "json/writer.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

namespace report = ai::foreshadow;
namespace registry = quillstead::foreshadow;
using lib::CommandContext;
using lib::CommandResult;

// The public id of a stored row, handed out on first sight.
std::int64_t public_id(registry::scan::IdMap& map, std::int64_t stored) {
  // Both maps are filled together, so an id handed out here can later be traced back to its stored
  // row through to_stored. A row already known keeps its id, which lets repeated reads of the same
  // report show the same numbers.
  auto it = map.to_public.find(stored);
  if (it != map.to_public.end()) return it->second;
  const auto id = static_cast<std::int64_t>(registry::take_foreshadow_counter());
  map.to_public.emplace(stored, id);
  map.to_stored.emplace(id, stored);
  return id;
}

// The id vectors run parallel to the report: scene_ids[i] belongs to report.scenes[i], and
// clue_ids[i][j] to its clue j. write_report indexes them without a check, so whoever fills or
// reorders one must do the same to the others.
struct ShownReport {
  report::ScanReport report;
  std::vector<std::int64_t> scene_ids;              // public, one per scene
  std::vector<std::vector<std::int64_t>> clue_ids;  // public, per scene
};

// Everything the answer needs, copied out while the book slot is locked, so that the JSON can be
// written after the lock is released.
struct StateView {
  std::optional<work::ScanProgress> running;
  std::optional<std::string> error;
  std::optional<ShownReport> shown;
};

// Loads the report in a read-only transaction and gives its rows public ids. The caller must hold
// the book slot's mutex, since this also changes book.report_view. A book without a report is a
// success with an empty optional, not an error.
std::expected<std::optional<ShownReport>, AppError> read_shown_report(work::OpenBook& book) {
  auto tx = db::Transaction::begin_deferred(book.conn, db::Deferred::ReadOnly);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto loaded = report::load_scan_report(book.conn);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  // The transaction is closed before the check for an absent report, so both outcomes end it the
  // same way.
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  if (!*loaded) return std::optional<ShownReport>{};
  auto& view = book.report_view;
  // The id maps belong to one revision of the report. When the revision differs, both pairs of
  // maps are dropped, so ids given out for the earlier report no longer resolve to rows of this
  // one.
  if (view.revision != (*loaded)->revision) {
    view = registry::scan::ReportViewState{};
    view.revision = (*loaded)->revision;
  }
  // The report is moved out of `loaded` here, so the loop below has to read it from `shown`; the
  // revision was taken before the move.
  ShownReport shown{std::move(**loaded), {}, {}};
  for (const auto& scene : shown.report.scenes) {
    shown.scene_ids.push_back(public_id(view.scenes, scene.stored_id));
    // A scene without clues still gets its empty list, which keeps clue_ids in step with the
    // scenes.
    auto& clues = shown.clue_ids.emplace_back();
    for (const auto& clue : scene.clues) clues.push_back(public_id(view.clues, clue.stored_id));
  }
  return std::optional(std::move(shown));
}

void write_passage(json::TextWriter& out, const registry::scan::ScanPassage& p) {
  registry::write_anchor_passage(out, registry::scan::located_quote_of(p));
}

void write_report(json::TextWriter& out, const ShownReport& shown) {
  const auto& r = shown.report;
  out.begin_object();
  out.key("chapterIds");
  out.begin_array();
  for (const auto id : r.chapter_ids) out.integer(id);
  out.end_array();
  out.key("stale");
  out.boolean(r.stale);
  out.key("scenes");
  out.begin_array();
  for (std::size_t i = 0; i < r.scenes.size(); ++i) {
    const auto& scene = r.scenes[i];
    out.begin_object();
    out.key("id");
    out.integer(shown.scene_ids[i]);
    out.key("kind");
    out.string(scene.kind);
    out.key("title");
    out.string(scene.title);
    out.key("passage");
    write_passage(out, scene.passage);
    out.key("suggestion");
    out.string(scene.suggestion);
    out.key("candidates");
    out.begin_array();
    for (std::size_t j = 0; j < scene.clues.size(); ++j) {
      const auto& clue = scene.clues[j];
      out.begin_object();
      out.key("id");
      out.integer(shown.clue_ids[i][j]);
      out.key("kind");
      out.string(clue.kind);
      out.key("passage");
      write_passage(out, clue.passage);
      out.key("reason");
      out.string(clue.reason);
      out.key("selected");
      out.boolean(clue.selected);
      out.end_object();
    }
    out.end_array();
    out.key("newClues");
    // Tells just whether the scene has a reveal; its content is not part of the answer.
    out.boolean(scene.reveal.has_value());
    out.end_object();
  }
  out.end_array();
  out.key("reviewedCount");
  out.integer(static_cast<std::int64_t>(r.reviewed_count));
  out.end_object();
}

// Answers {running, error, report}, with null for each part that is absent. The arguments are
// checked first, the state is gathered under the lock, and the text is written from the copy.
CommandResult foreshadow_state(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto progress_only = json::optional_arg<bool>(ctx.args, ctx.name, "progressOnly");
  if (!progress_only) return lib::fail_text(progress_only.error());
  StateView state_view;
  {
    auto& state = ctx.shell.state<session::AppState>();
    std::lock_guard lock(state.book_slot.mutex);
    auto book = session::checked_book(state, args->book_path, args->active_draft);
    if (!book) return lib::fail(book.error());
    if (const auto& job = (*book)->scan.job) state_view.running = job->progress();
    // With progressOnly the database is not read and "report" is null, just as for a book that has
    // no report; a caller polling for progress must not take that null to mean the report is gone.
    if (!progress_only->value_or(false)) {
      auto shown = read_shown_report(**book);
      if (!shown) return lib::fail(shown.error());
      state_view.shown = std::move(*shown);
    }
    state_view.error = (*book)->scan.last_error;
  }
  auto out = lib::answer_writer();
  out.begin_object();
  out.key("running");
  if (state_view.running) {
    out.begin_object();
    out.key("phase");
    out.string(state_view.running->phase);
    out.key("done");
    out.integer(static_cast<std::int64_t>(state_view.running->done));
    out.key("total");
    out.integer(static_cast<std::int64_t>(state_view.running->total));
    out.end_object();
  } else {
    out.null();
  }
  out.key("error");
  if (state_view.error)
    out.string(*state_view.error);
  else
    out.null();
  out.key("report");
  if (state_view.shown)
    write_report(out, *state_view.shown);
  else
    out.null();
  out.end_object();
  return std::move(out).finish();
}

CommandResult foreshadow_cancel(CommandContext& ctx) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  return session::on_checked_book(ctx, *args, [](work::OpenBook& book) -> CommandResult {
    // The job leaves the slot before it is told to cancel, so the next foreshadow_state shows
    // nothing running. Without a job the command still succeeds and clears the last error.
    if (auto job = std::exchange(book.scan.job, nullptr)) job->cancel();
    book.scan.last_error.reset();
    return lib::Answer();
  });
}

}  // namespace

void register_scan_state_commands(lib::CommandTable& table) {
  table.add("foreshadow_state", &foreshadow_state);
  table.add("foreshadow_cancel", &foreshadow_cancel);
}

}  // namespace quillstead::commands
