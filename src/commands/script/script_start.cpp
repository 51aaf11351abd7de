/*
 * Turns an accepted estimate into a running conversion. Preferences and AI access are read first,
 * then a chapter conversion gets its copy of the draft file, with the book lock held only for a
 * short check. start_locked then repeats the checks, writes the draft and installs the run, all
 * under the lock. PreCopy links the two halves: its connection and change mark show whether the
 * draft was written in between, which refuses the start. The progress event and the task follow
 * once the lock is free.
 */
#include "commands/script/script_start.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "backup/backup.h"
#include "commands/script/conversion_run.h"
#include "commands/script/conversion_task.h"
#include "commands/script/conversion_tickets.h"
#include "commands/script/run_context.h"
#include "commands/script/script_estimate.h"
#include "convert/episode_answer.h"
#include "convert/script_chapter.h"
#include "convert/start_writes.h"
#include "convert/undo_restore.h"
#include "json/args.h"
#include "lib/record_arg.h"
#include "lore_sync/dirad_copy.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "script_weave/weave_context.h"
#include "session/ai_metering.h"
#include "session/app_state.h"
#include "session/book_access.h"
#include "work/book_state.h"
#include "work/connection.h"
#include "work/draft_ops.h"

namespace quillstead::convert {

namespace {

namespace fs = std::filesystem;
using commands::ConversionJob;
using commands::JobKind;

constexpr std::string_view kAiOff = "请在设置里开启 AI 后再转换";
constexpr std::string_view kNovelMissing = "找不到小说稿文件";
constexpr std::string_view kEstimateChanged = "原文、设置或费用预估已变化，请重新预估后再生成";
constexpr std::string_view kNoArchitect = "请先生成剧集架构";
constexpr std::string_view kKeyRecheck = "请重新验证 API Key 后再生成";
constexpr std::string_view kNothingToConvert = "没有要生成的剧集，请重新预估后再生成";

AppError script_error(std::string_view text) { return AppError::script(std::string(text)); }

// The safety copy a conversion takes of the draft file before the book lock,
// and the connection whose change mark tells whether the file moved since.
// Removed again unless the run keeps it.
struct PreCopy {
  // Kept open until the locked part, because the later change mark must come from the same
  // connection as the first to be comparable.
  db::Connection conn;
  db::ChangeMark mark;
  fs::path path;
  // The undo record of the copy, signed on `conn` while it held what the
  // copy holds: a connection to the copy would load the schema again.
  script::ConversionUndo seed;
  // Set once the episode answer is ready. Until then every early return lets the destructor delete
  // the copied file.
  bool kept = false;
  PreCopy() = default;
  PreCopy(PreCopy&&) = default;
  ~PreCopy() {
    if (kept || path.empty()) return;
    // The error code overload keeps a failed removal from throwing out of the destructor; the
    // failure itself is ignored.
    std::error_code ec;
    fs::remove(path, ec);
  }
};

struct Prefs {
  bool ai_enabled = true;
  fs::path backup_root;
  ai::llm::Service provider = ai::llm::Service::DeepSeek;
};

Prefs read_prefs(platform::Shell& shell) {
  const auto& folders = shell.folders();
  const prefs::Prefs prefs = prefs::load_prefs(folders.config);
  // The provider is looked up in the config folder of the AI access sources, which is asked for
  // separately from the folder the other preferences were loaded from.
  return {prefs.ai_enabled, backup::backup_root_dir(folders, prefs),
          prefs::preferred_provider(session::ai_access_sources(shell).config_folder)};
}

// The refusals that need nothing but the book; the start checks them again
// under its own lock.
std::expected<work::OpenBook*, AppError> ready_book(session::AppState& state, const StartArgs& args,
                                                    bool ai_enabled) {
  auto book = session::checked_book(state, args.book_path, args.active_draft);
  if (!book) return book;
  // A book or script that is being closed is answered like a changed book, before the busy and AI
  // checks get their turn.
  if ((*book)->script_closing || (*book)->session.closing)
    return std::unexpected(AppError::book_changed());
  if (run_active(**book)) return std::unexpected(script_error(kRunBusyText));
  if (!ai_enabled) return std::unexpected(script_error(kAiOff));
  return book;
}

// Copies the draft file without the book lock: a big draft takes a while,
// and every other command of the book would wait for it.
std::expected<std::optional<PreCopy>, AppError> copy_before_lock(session::AppState& state,
                                                                 const StartArgs& args,
                                                                 const Prefs& prefs) {
  // Other targets succeed here with no copy. start_locked then skips the change mark comparison
  // and the pruning of older copies.
  if (!std::holds_alternative<screenplay::ConversionTarget>(args.target)) return std::nullopt;
  fs::path draft_file;
  fs::path book_path;
  {
    // The lock covers the checks and the copying of two paths. The book pointer must not leave
    // this block, since the book may change once the lock is gone.
    std::lock_guard lock(state.book_slot.mutex);
    auto book = ready_book(state, args, prefs.ai_enabled);
    if (!book) return std::unexpected(std::move(book.error()));
    draft_file = (*book)->draft_file;
    book_path = (*book)->path;
  }
  auto conn = work::open_work_readonly(draft_file);
  if (!conn) return std::unexpected(std::move(conn.error()));
  PreCopy out;
  out.conn = std::move(*conn);
  // Taken before the copying begins, so that a write made during the copy or the seeding shows up
  // in the comparison at the end.
  out.mark = out.conn.change_mark();
  auto copied = take_conversion_backup(out.conn, book_path, prefs.backup_root);
  if (!copied) return std::unexpected(std::move(copied.error()));
  // Set as soon as the file exists, so that a failure in the steps below removes it through the
  // destructor.
  out.path = std::move(*copied);
  const auto& input = std::get<screenplay::ConversionTarget>(args.target).input;
  auto seeded = seed_conversion_undo(out.path, out.conn, input.sync_lore);
  if (!seeded) return std::unexpected(std::move(seeded.error()));
  out.seed = std::move(*seeded);
  // A draft that moved meanwhile may differ from both the copy and its undo record, so the start
  // is refused. start_locked compares the same mark again for the time up to its lock.
  if (out.conn.change_mark() != out.mark) return std::unexpected(script_error(kEstimateChanged));
  return std::optional<PreCopy>(std::move(out));
}

// Tells whether a start without a conversion target needs the undo record of an episode that
// already exists. Whole and partial chapter jobs count only with an existing chapter, and first
// outlines and single scenes do not count.
bool regenerates_existing(const ConversionJob& job) {
  if (job.kind == JobKind::OutlineJob) return true;
  return (job.kind == JobKind::WholeChapters || job.kind == JobKind::ChapterPart) &&
         job.existing_chapter.has_value();
}

// Gives the progress total of an outline job: skipped scenes are not written, so an outline of
// five scenes with one Skip counts 4.
std::uint64_t kept_scene_count(const std::vector<script::OutlineScene>& outline) {
  return static_cast<std::uint64_t>(std::ranges::count_if(
      outline,
      [](const script::OutlineScene& s) { return s.action != script::SceneAction::Skip; }));
}

// Makes a JSON string of a plain word for the settings table. Nothing is escaped, so the word
// itself must hold no quote or backslash.
std::string quoted(std::string_view word) {
  std::string out = "\"";
  out += word;
  out += '"';
  return out;
}

// Everything a successful start hands on once the lock is released.
struct Started {
  ConversionTask task;
  std::string answer;
};

// The caller must hold the book slot's mutex throughout. `copy` comes by reference so that this
// function can mark it as kept; on a failure before that the caller's object deletes the file. The
// order matters: checks first, then the permit, the draft writes, the ticket, and the run in the
// slot last.
std::expected<Started, AppError> start_locked(platform::Shell& shell, session::AppState& state,
                                              const StartArgs& args, const Prefs& prefs,
                                              const session::AiAccessNow& access,
                                              std::optional<PreCopy>& copy) {
  auto checked = ready_book(state, args, prefs.ai_enabled);
  if (!checked) return std::unexpected(std::move(checked.error()));
  work::OpenBook& book = **checked;
  auto novel = commands::open_novel_file(book, kNovelMissing);
  if (!novel) return std::unexpected(std::move(novel.error()));
  // Prepared afresh under the lock, so the ticket below is looked up with the jobs as they stand
  // now and not as the estimate saw them.
  auto prepared = commands::prepare_conversion(book.conn, *novel, args.active_draft, args.target);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto& tickets = commands::conversion_tickets(book);
  // Only the position is found here. The ticket is taken after the draft writes succeed, so a
  // start that fails before then leaves it in place.
  auto position =
      commands::find_estimate_ticket(tickets, args.ticket, args.target, args.active_draft,
                                     *prepared, prefs.provider, state.steady_clock.now());
  if (!position) return std::unexpected(script_error(kEstimateChanged));
  // Covers the time between the end of the copying and this lock. A write in that gap would be
  // missing from the safety copy.
  if (copy && copy->conn.change_mark() != copy->mark)
    return std::unexpected(script_error(kEstimateChanged));

  // The permit is spent from here on, whatever follows.
  auto verified = session::redeem_ai_permit(state, args.permit, book, access.access);
  if (!verified) return std::unexpected(script_error(kKeyRecheck));
  auto provider = session::new_metered_client(shell, std::move(*verified));

  const auto* conversion = std::get_if<screenplay::ConversionTarget>(&args.target);
  if (conversion && !conversion->input.proposal) return std::unexpected(script_error(kNoArchitect));
  // Moved out only now, because the ticket lookup above still needed the prepared jobs whole.
  std::vector<ConversionJob> jobs = std::move(prepared->jobs);
  if (jobs.empty()) return std::unexpected(script_error(kNothingToConvert));
  const bool synced = conversion && conversion->input.sync_lore;
  if (synced)
    for (auto& job : jobs) {
      // A chapter can be spread over several jobs; only the job that ends it carries the settings
      // snapshot, read for that job's source chapters.
      if (!job.ends_chapter) continue;
      auto snapshot = setting_range_snapshot(*novel, job.source_chapter_ids);
      if (!snapshot) return std::unexpected(std::move(snapshot.error()));
      job.sync = std::move(*snapshot);
    }

  // The draft's entry in the main file is read on the novel's connection,
  // already open: a connection of its own would load the schema again.
  auto opened =
      work::open_companion_draft(*novel, book.path, args.active_draft, prefs.backup_root, true);
  if (!opened) return std::unexpected(std::move(opened.error()));
  db::Connection conn = std::move(opened->conn);

  auto shared = std::make_shared<RunShared>();
  // The run's id is the ticket's number. script_cancel compares its runId with this value.
  shared->run_id = static_cast<std::int64_t>(args.ticket);
  shared->draft_id = args.active_draft;
  shared->prices = provider->prices();
  // Filled from the copy's seed for a conversion and from the draft's records for a regenerated
  // episode. It stays empty for the other jobs.
  std::optional<script::ConversionUndo> undo;
  // Holds the open transaction when several writes must land together. A regeneration leaves it
  // empty, and its single status or outline write stands alone.
  std::optional<db::Transaction> writes;
  const ConversionJob& first = jobs.front();
  if (conversion) {
    const auto& input = conversion->input;
    auto copied = work::read_meta(conn, "dirad_copy");
    if (!copied) return std::unexpected(std::move(copied.error()));
    // The settings snapshot is loaded only while the draft has no dirad_copy entry of its own;
    // otherwise the shared field stays unset.
    if (!*copied) {
      auto snapshot = lore_sync::load_dirad_setting_snapshot(*novel);
      if (!snapshot) return std::unexpected(std::move(snapshot.error()));
      shared->dirad_snapshot = std::move(*snapshot);
    }
    auto weave = ai::script_weave::load_weave_context(*novel);
    if (!weave) return std::unexpected(std::move(weave.error()));
    shared->weave = std::move(*weave);
    shared->proposal = *input.proposal;
    std::vector<script::EpisodePlan> planned;
    // Jobs without a planned episode are left out, so the plan can be shorter than the job list
    // and its positions need not match the jobs.
    for (const auto& job : jobs)
      if (job.planned_episode) planned.push_back(*job.planned_episode);
    shared->plan = std::move(planned);
    shared->review_outline = input.review_outline;
    // The copy is there whenever `conversion` is: copy_before_lock makes one for exactly this kind
    // of target and fails the start otherwise.
    undo = std::move(copy->seed);

    // The settings go in with the episodes, in one commit: each commit waits
    // on the disk, and a start that fails leaves neither.
    auto tx = db::Transaction::begin(conn);
    if (!tx) return std::unexpected(std::move(tx.error()));
    writes.emplace(std::move(*tx));
    if (auto r = upsert_setting(conn, "script_grouping",
                                quoted(screenplay::grouping_text(input.grouping)));
        !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = upsert_setting(conn, "script_review_architecture",
                                input.review_outline ? "true" : "false");
        !r)
      return std::unexpected(std::move(r.error()));
  } else if (regenerates_existing(first)) {
    auto found = undo_record_for_episode(conn, *first.existing_chapter);
    if (!found) return std::unexpected(std::move(found.error()));
    undo = std::move(*found);
  }

  std::vector<std::int64_t> episodes;
  std::int64_t first_chapter = 0;
  // The total is filled in by the switch below, according to the kind of the first job; the other
  // jobs do not count towards it.
  RunStatus progress{"scenes", shared->run_id, 0, 0};
  switch (first.kind) {
    case JobKind::WholeChapters:
    case JobKind::ChapterPart:
    case JobKind::OutlineFirst:
      progress.total = first.planned_episode ? first.planned_episode->scenes.size() : 0;
      // An existing episode is only marked as generating, inside the open transaction if there is
      // one. No chapter is created, so `episodes` stays empty and the id comes from the job.
      if (first.existing_chapter) {
        first_chapter = *first.existing_chapter;
        if (auto r = db::execute(conn,
                                 "UPDATE script_adaptations SET status='generating' WHERE "
                                 "chapter_id=?1",
                                 first_chapter);
            !r)
          return std::unexpected(std::move(r.error()));
        break;
      }
      {
        // A conversion has already begun the transaction for its settings. Joining it keeps the
        // settings, the architecture and the new episodes in one commit.
        if (!writes) {
          auto tx = db::Transaction::begin(conn);
          if (!tx) return std::unexpected(std::move(tx.error()));
          writes.emplace(std::move(*tx));
        }
        const auto& input = conversion->input;
        if (auto r = save_confirmed_architecture(conn, args.active_draft, input.grouping,
                                                 input.fidelity, *input.proposal);
            !r)
          return std::unexpected(std::move(r.error()));
        // One chapter is created per job in job order, so the id at a given index belongs to the
        // job at that index. A failure leaves the transaction uncommitted.
        for (const auto& job : jobs) {
          auto id = create_script_chapters(job, conn, args.active_draft);
          if (!id) return std::unexpected(std::move(id.error()));
          episodes.push_back(*id);
        }
      }
      // The job list was checked not to be empty, so there is a first id, and it belongs to
      // `first`.
      first_chapter = episodes.front();
      break;
    case JobKind::OutlineJob:
      first_chapter = *first.existing_chapter;
      // Skipped scenes are left out of the total but are still saved with the outline.
      progress.total = kept_scene_count(first.outline);
      if (auto r = save_outline(conn, first_chapter, first.outline, "generating"); !r)
        return std::unexpected(std::move(r.error()));
      break;
    case JobKind::SceneJob:
      // A scene job writes nothing to the draft here. It counts as one step, from 0 to 1, and the
      // chapter id is 0 when the job names no episode.
      first_chapter = first.existing_chapter.value_or(0);
      progress = RunStatus{"scene", shared->run_id, 0, 1};
      shared->single_scene = true;
      break;
  }
  if (writes)
    if (auto r = writes->commit(); !r) return std::unexpected(std::move(r.error()));
  // Spent only after the writes went through. A failure further down no longer gives the ticket
  // back, so another try needs a new estimate.
  tickets.take(*position);

  auto [cancel_tx, cancel_rx] = runtime::watch_channel(false);
  (void)cancel_rx;
  // Must be in place before the task is spawned, as the run in the slot and the task share this
  // one record.
  shared->cancel = std::move(cancel_tx);
  work::ScriptRun& slot = script_run_slot(book);
  slot.outcome.reset();
  ActiveRun run;
  run.episodes = std::move(episodes);
  run.undo = std::move(undo);
  run.batch =
      RunBatch{shared->run_id, 0, jobs.size(), static_cast<std::uint8_t>(jobs.size() == 1 ? 2 : 0)};
  run.shared = shared;
  run.progress = progress;
  run.current_episode = first_chapter;
  run.connection = std::move(conn);
  // Installed before the answer is built, because the episode is loaded with the slot and on the
  // run's own connection. Both failures below must therefore clear the slot again, or the book
  // would stay busy with a run that has no task.
  slot.run = std::move(run);
  // The novel is already open: a fresh connection would load its schema again.
  auto view = load_episode_for_conversion(args.book_path, &slot, *slot.run->connection,
                                          first_chapter, &*novel);
  if (!view) {
    // The written episodes stay; no run is installed.
    slot.run.reset();
    return std::unexpected(std::move(view.error()));
  }
  auto answer = serialize_script_episode(std::move(*view));
  if (!answer) {
    slot.run.reset();
    return std::unexpected(std::move(answer.error()));
  }
  if (copy) {
    // No return with an error comes after this point, so the file now belongs to the run.
    copy->kept = true;
    // The draft's older copies are no one's way back once no record names
    // them; the stored record keeps its own until the run replaces it.
    std::set<fs::path> keep{copy->path};
    // A stored record that cannot be read does not stop the start; its copy is then simply not
    // added to the files to keep.
    if (auto stored = script::load_conversion_undo(book.conn); stored && *stored)
      keep.insert((*stored)->path);
    prune_conversion_backups(book.conn, {book.path, prefs.backup_root}, keep, &slot.backup_copies);
    note_draft_copy(book.conn, copy->path, slot.backup_copies);
  }
  // The run reads the novel's cards on the same connection: its version, 0
  // here, has the cards read at the first use.
  slot.run->kept.novel = NovelSide{std::move(*novel), {}};
  // `first` refers into the job list, so nothing may read it once the jobs have moved into the
  // task.
  return Started{ConversionTask{&shell, args.book_path, shared, std::move(provider),
                                std::move(jobs), first_chapter},
                 std::move(*answer)};
}

}  // namespace

std::expected<std::string, AppError> start_script_conversion(platform::Shell& shell,
                                                             const StartArgs& args) {
  const Prefs prefs = read_prefs(shell);
  // The credential store may block: the access is resolved before the lock.
  const session::AiAccessNow access = session::read_ai_access_now(shell);
  auto& state = shell.state<session::AppState>();
  // Lives until the function returns, after the locked block has ended. A copy that is not kept is
  // therefore deleted without holding up other commands.
  auto copy = copy_before_lock(state, args, prefs);
  if (!copy) return std::unexpected(std::move(copy.error()));

  // Declared outside the locked block to carry the task and the answer past the release of the
  // lock.
  std::optional<Started> started;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto made = start_locked(shell, state, args, prefs, access, *copy);
    if (!made) return std::unexpected(std::move(made.error()));
    started = std::move(*made);
  }
  // Sent before the spawn, so this event precedes whatever the task sends, and it reads the
  // chapter id while the task is still here to be read.
  emit_script_event(shell, kProgressEvent, args.book_path, args.active_draft,
                    started->task.first_chapter, std::nullopt);
  spawn_conversion_task(std::move(started->task));
  return std::move(started->answer);
}

}  // namespace quillstead::convert
