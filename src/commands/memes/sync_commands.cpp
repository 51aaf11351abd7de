/*
 * Starts, reports and cancels the catalogue update, and reads single entries, downloading their
 * detail on request. The update runs on a detached thread; the commands and that thread meet in
 * the MemeSync record, which is read and written here under its mutex. Starting claims the record
 * by setting `running`, and cancelling leaves a request in it. The entry read takes the store
 * separately and checks the settings again after a download.
 */
#include "commands/memes/sync_commands.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "commands/prefs/prefs_commands.h"
#include "json/args.h"
#include "memes/db/records.h"
#include "memes/db/store.h"
#include "memes/db/view.h"
#include "memes/sync/detail.h"
#include "memes/sync/run.h"

namespace quillstead::commands {

namespace {

using lib::CommandContext;
using lib::CommandResult;
using lib::OrderedJson;

constexpr std::string_view kNoSyncThread = "目录更新没能开始，请重试";

}  // namespace

// Takes a plain record and locks nothing, so callers pass a copy made under the mutex. The phase
// is derived from `running` alone: a failed run also shows "idle", with `failed` telling the
// difference.
OrderedJson meme_sync_status_json(const session::MemeSync& s) {
  OrderedJson o = OrderedJson::object();
  o["phase"] = s.running ? "list" : "idle";
  o["done"] = s.done;
  o["added"] = s.added;
  o["changed"] = s.changed;
  o["gone"] = s.gone;
  o["message"] = s.message ? OrderedJson(*s.message) : OrderedJson(nullptr);
  o["failed"] = s.failed;
  return o;
}

CommandResult meme_sync_start(CommandContext& ctx) {
  auto mode = json::required_arg<std::string>(ctx.args, ctx.name, "mode");
  if (!mode) return lib::fail_text(mode.error());
  if (*mode != "auto" && *mode != "fullCheck")
    return lib::fail_text(json::invalid_args_text(
        ctx.name, "mode", "unknown variant `" + *mode + "`, expected `auto` or `fullCheck`"));
  const bool full_check = *mode == "fullCheck";
  const auto& config = ctx.shell.folders().config;
  if (auto on = memes::ensure_memes_enabled(config); !on) return lib::fail(std::move(on.error()));
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(std::move(dir.error()));

  auto& memes_state = ctx.shell.state<session::AppState>().meme_state;
  // The shell waits for this hold before it lets its state go.
  auto hold = ctx.shell.hold_task();
  if (!hold) return lib::fail_text(std::string(lib::kStoppingRefusal));
  session::MemeSync reset;
  {
    std::lock_guard lock(memes_state.sync.mutex);
    auto& s = memes_state.sync.value;
    // Check and claim happen under one lock; with two starts at once, the second sees `running`
    // and is refused.
    if (s.running) return lib::fail(AppError::meme(std::string(kSyncAlreadyRunning)));
    s = session::MemeSync{};
    s.running = true;
    // Copied before the thread exists, so the answer shows the zeroed counts even if the run has
    // already moved on.
    reset = s;
  }
  try {
    // The thread outlives this call, so it takes its own copy of the folder path, while the state
    // is captured by reference and stays valid through the hold moved in with it.
    std::thread(
        [&memes_state, folder = *dir, full_check](platform::TaskCount::Hold held) {
          memes::meme_sync_task(memes_state, folder, full_check);
          // Released last, because the task works on the shell's state until it returns.
          held.release();
        },
        std::move(hold))
        .detach();
  } catch (const std::system_error&) {
    // No thread started, so nothing else would clear the claim. Without this reset, later starts
    // would be refused as already running.
    std::lock_guard lock(memes_state.sync.mutex);
    auto& s = memes_state.sync.value;
    s.running = false;
    s.failed = true;
    s.message = std::string(kNoSyncThread);
    return lib::fail(AppError::meme(std::string(kNoSyncThread)));
  }
  return meme_sync_status_json(reset);
}

CommandResult meme_sync_status(CommandContext& ctx) {
  auto& sync = ctx.shell.state<session::AppState>().meme_state.sync;
  session::MemeSync copy;
  {
    std::lock_guard lock(sync.mutex);
    // Only the copy is made under the lock; the JSON is built after it, so a polling page holds up
    // the run as little as possible.
    copy = sync.value;
  }
  return meme_sync_status_json(copy);
}

CommandResult meme_sync_cancel(CommandContext& ctx) {
  // Only leaves the request and doesn't wait for the run to end. With no run active it changes
  // nothing, and the answer is null either way.
  cancel_meme_download(ctx.shell.state<session::AppState>());
  return nullptr;
}

CommandResult meme_get(CommandContext& ctx) {
  auto id = json::required_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  auto load = json::optional_arg<bool>(ctx.args, ctx.name, "load");
  if (!load) return lib::fail_text(load.error());
  auto retry = json::optional_arg<bool>(ctx.args, ctx.name, "retry");
  if (!retry) return lib::fail_text(retry.error());
  auto for_ai = json::optional_arg<bool>(ctx.args, ctx.name, "forAi");
  if (!for_ai) return lib::fail_text(for_ai.error());
  const bool want_retry = retry->value_or(false);
  // A retry implies a load, so {"retry": true} alone downloads, even beside "load": false.
  const bool want_load = load->value_or(false) || want_retry;
  const int visibility = for_ai->value_or(false) ? 2 : 0;

  const auto& config = ctx.shell.folders().config;
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(std::move(dir.error()));
  auto prefs = memes::ensure_memes_enabled(config);
  if (!prefs) return lib::fail(std::move(prefs.error()));
  auto& memes_state = ctx.shell.state<session::AppState>().meme_state;
  if (want_load) {
    // Runs before the store is taken below. Its failure ends the command, so no entry is answered
    // when a requested download goes wrong.
    auto fetched = memes::fetch_meme_detail(memes_state, *dir, *id, visibility,
                                            prefs->meme_block_high, want_retry);
    if (!fetched) return lib::fail(std::move(fetched.error()));
    // A download can take a while, and the settings may change meanwhile. Reading them again
    // refuses the entry if the memes were turned off, and applies the present block setting to the
    // read below.
    prefs = memes::ensure_memes_enabled(config);
    if (!prefs) return lib::fail(std::move(prefs.error()));
  }
  const bool block_high = prefs->meme_block_high;
  auto answer = memes::with_meme_store(
      memes_state.store, memes::memes_folder(*dir),
      [&](memes::MemeStore& store) -> std::expected<OrderedJson, AppError> {
        // The same visibility and block setting apply here as to the download, so an entry the
        // caller may not see fails instead of being shown.
        auto view = memes::load_visible_meme(store.conn, *id, visibility, block_high);
        if (!view) return std::unexpected(std::move(view.error()));
        OrderedJson out = OrderedJson::object();
        out["entry"] = memes::meme_view_json(*view);
        out["original"] = nullptr;
        // Both conditions are needed: an entry without a slug has no wiki fields to go back to,
        // and without edits they would only repeat the entry. In both cases "original" stays null.
        if (view->slug && !view->author.edits.empty()) {
          auto row = memes::load_meme_row(store.conn, *id);
          if (!row) return std::unexpected(std::move(row.error()));
          out["original"] = memes::fields_json(memes::meme_base_fields(*row));
        }
        return out;
      });
  if (!answer) return lib::fail(std::move(answer.error()));
  return std::move(*answer);
}

void register_meme_sync_commands(lib::CommandTable& t) {
  t.add("meme_sync_start", &meme_sync_start);
  t.add("meme_sync_status", &meme_sync_status);
  t.add("meme_sync_cancel", &meme_sync_cancel);
  t.add("meme_get", &meme_get);
}

}  // namespace quillstead::commands
