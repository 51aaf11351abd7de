/*
 * Reads and changes the settings file and stops running work that a new setting no longer allows.
 * A change is read, guarded, patched and saved under one hold of `prefs_lock`; its effects follow
 * once the lock is released, each taking the lock of the state it touches. The answers are a view
 * of the settings in which recent books that can't be found are left out, without touching the
 * file. The cancel helpers only ask work to stop. The day's AI spending is also answered here,
 * from the materials store and the meter.
 */
#include "commands/prefs/prefs_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "backup/backup.h"
#include "commands/materials/materials_commands.h"
#include "commands/script/run_context.h"
#include "convert/run_control.h"
#include "json/fields.h"
#include "materials/materials_db.h"
#include "prefs/patch.h"
#include "session/book_stop.h"
#include "session/orb_refresh.h"
#include "work/paths.h"

namespace quillstead::commands {

using session::AiState;
using session::AppState;
using session::cancel_running_job;
using session::revoke_ai_permits;
using session::stop_book_ai_work;

namespace {

using json::Json;
using json::OrderedJson;
using prefs::Prefs;

constexpr std::string_view kStaleGuard = "设置已被修改，请重新查看";
// JSON equality for the guard: like nlohmann's, except that an integer never
// equals a number written with a fraction or exponent (8 is not 8.0).
bool same_value(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    // Decided before any value is compared, so 8 and 8.0 differ here even deep inside a nested
    // object.
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // One side may be signed; a negative never equals an unsigned value.
    auto sa = a.is_number_unsigned() ? std::optional<std::int64_t>() : a.get<std::int64_t>();
    // Two unsigned numbers were settled above, so at most one side is empty from here on.
    auto sb = b.is_number_unsigned() ? std::optional<std::int64_t>() : b.get<std::int64_t>();
    if (sa && sb) return *sa == *sb;
    auto neg = sa ? *sa : *sb;
    auto uns = sa ? b.get<std::uint64_t>() : a.get<std::uint64_t>();
    // The sign is tested before the cast. Without that, -1 would be cast to 18446744073709551615
    // and equal that unsigned number.
    return neg >= 0 && static_cast<std::uint64_t>(neg) == uns;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes, finding each key of `a` in `b` proves that the key sets are the same, so
    // one walk is enough. The order of the keys doesn't matter.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  // Text, booleans and null are left for this line; numbers, objects and arrays have returned
  // above.
  return a == b;
}

// Only the top-level keys named in `expected` are compared, so {"theme": "x"} holds whatever the
// other settings are, and {} always holds. A nested value must match whole: naming one module out
// of several fails.
bool guard_holds(const Prefs& record, const Json& expected) {
  // The record is turned into text and parsed again, so that both sides of the comparison are
  // plain parsed JSON.
  const Json current = Json::parse(prefs::prefs_text(record));
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    auto have = current.find(it.key());
    if (have == current.end() || !same_value(*have, *it)) return false;
  }
  return true;
}

bool path_exists(const std::string& path) {
  struct stat st;
  // Any failure of stat counts as absent, a folder that may not be searched as well as a missing
  // file. Links are followed, so a link to nothing is absent too.
  return ::stat(path.c_str(), &st) == 0;
}

lib::CommandResult answer(const platform::Folders& folders, Prefs saved) {
  return build_prefs_view(folders, std::move(saved));
}

AppError no_config_folder() { return AppError::io(std::string(prefs::kNoConfigFolder)); }

}  // namespace

// Works on its own copy of the settings. Books dropped here are missing only from the view: the
// file still lists them, and a book on an unplugged drive shows again once its path can be
// reached.
OrderedJson build_prefs_view(const platform::Folders& folders, Prefs prefs) {
  // A build file is never a book, whatever an older version listed.
  std::erase_if(prefs.recent, [](const prefs::RecentBook& b) {
    return !path_exists(b.path) || work::names_build_file(b.path);
  });
  OrderedJson view = prefs::prefs_to_json(prefs);
  view["backupFolder"] = work::path_text(backup::backup_root_dir(folders, prefs));
  return view;
}

void cancel_meme_download(AppState& state) {
  std::lock_guard lock(state.meme_state.sync.mutex);
  auto& sync = state.meme_state.sync.value;
  // Without a run the record is left alone, so a late cancel can't put a "cancelling" message over
  // the result of the last run.
  if (!sync.running) return;
  sync.cancel_requested = true;
  sync.message = "正在取消下载…";
}

void cancel_materials_task(AiState& ai) {
  // The lock covers both the test and the call, so the job can't be taken out of the slot between
  // them.
  std::lock_guard lock(ai.side_job.mutex);
  if (ai.side_job.value) ai.side_job.value->cancel.raise();
}

void cancel_ai_run(ai::run::RegistrySlot& registry) {
  std::lock_guard lock(registry.mutex);
  cancel_running_job(registry.value);
}

// Call it after the settings are saved and without `prefs_lock`. Turning the memes off cancels
// their download whenever the stored switch is false, not only at the moment it changes; this is
// harmless because cancelling without a run does nothing. A switch absent from the map cancels
// nothing.
void apply_settings_effects(platform::Shell& shell, AppState& state, const Prefs& saved,
                            SettingsChange change) {
  if (change.orb_refresh) session::refresh_orb(shell);
  if (change.appearance)
    (void)shell.emit_to("orb", "orb-appearance",
                        OrderedJson{{"theme", saved.theme}, {"look", saved.look}});

  // The AI work queue and the web mark of the running request have no
  // owners yet, so there is nothing to empty or to check for them.
  if (auto it = saved.modules.find("memes"); it != saved.modules.end() && !it->second)
    cancel_meme_download(state);
  // Depends on the switch having just gone off, as worked out by update_prefs, and not on its
  // stored value.
  if (change.materials_off) {
    cancel_materials_task(state.ai_state);
    cancel_ai_run(state.running_job);
  }

  // The rest applies only while AI is off. It runs again on later changes made in that state, so
  // the steps must bear being repeated.
  if (saved.ai_enabled) return;
  cancel_ai_run(state.running_job);
  {
    // Locked in a block of its own, so this mutex is released before the book's is taken.
    std::lock_guard lock(state.ai_permits.mutex);
    revoke_ai_permits(state.ai_permits.value);
  }
  std::optional<convert::StoppedRun> stopped;
  std::string book_path;
  {
    std::lock_guard lock(state.book_slot.mutex);
    auto& book = state.book_slot.value;
    // Leaves the whole function: without an open book there is no AI work of its own to stop and
    // no script run to report.
    if (!book) return;
    stop_book_ai_work(*book);
    if (book->companion_session) ai::llm::cancel_vidozod_turn(*book->companion_session);
    if (convert::run_active(*book)) {
      auto settled = convert::stop_script_run(convert::script_run_slot(*book));
      // What the event needs is copied out here, since the book may be closed as soon as the lock
      // is gone.
      if (settled) stopped = *settled;
      book_path = book->path.string();
    }
  }
  // Sent after the book's lock is released, so a listener that asks for the book in reply doesn't
  // find it held by this call. Sent only if a script run was really stopped.
  if (stopped)
    convert::emit_script_event(shell, convert::kProgressEvent, book_path, stopped->draft_id,
                               stopped->episode_id, std::nullopt);
}

lib::CommandResult get_prefs(lib::CommandContext& ctx) {
  const auto& folders = ctx.shell.folders();
  // load_prefs gives settings with no error to check, while the commands that save use
  // read_prefs_file and stop when it fails.
  return answer(folders, prefs::load_prefs(folders.config));
}

lib::CommandResult forget_recent(lib::CommandContext& ctx) {
  auto path = json::required_arg<std::string>(ctx.args, ctx.name, "path");
  if (!path) return lib::fail_text(path.error());
  auto& state = ctx.shell.state<AppState>();
  const auto& folders = ctx.shell.folders();
  Prefs saved;
  {
    // One hold covers reading, changing and saving. Two commands working at once would otherwise
    // each start from the old file, and the later save would undo the earlier one.
    std::lock_guard lock(state.prefs_lock);
    if (folders.config.empty()) return lib::fail(no_config_folder());
    auto read = prefs::read_prefs_file(folders.config);
    // Stops before the save, so a settings file that couldn't be read isn't overwritten.
    if (!read) return lib::fail(std::move(read.error()));
    // Removes each entry that names the same book, not just the first. A path that isn't listed is
    // no error: the settings are saved and answered as they were.
    std::erase_if(read->recent,
                  [&](const prefs::RecentBook& b) { return prefs::same_book_path(b.path, *path); });
    if (auto saved_ok = prefs::save_prefs(folders.config, *read); !saved_ok)
      return lib::fail(std::move(saved_ok.error()));
    saved = std::move(*read);
  }
  return answer(folders, std::move(saved));
}

lib::CommandResult update_prefs(lib::CommandContext& ctx) {
  struct UpdateArgs {
    prefs::PrefsPatch patch;
    std::optional<Json> expected;  // the guard; none guards nothing
  };
  static const json::Field<UpdateArgs> kFields[] = {
      json::field_with<&UpdateArgs::patch>("patch", prefs::read_prefs_patch),
      json::field_with<&UpdateArgs::expected>(
          "expected",
          [](const Json& v) -> std::expected<Json, std::string> {
            // The guard is matched key by key, so anything but an object is refused as a bad
            // argument before the settings are read.
            if (!v.is_object())
              return std::unexpected(json::unexpected_value_text(v, "a map", false));
            return v;
          }),
  };
  auto args = json::read_args<UpdateArgs>(ctx.args, ctx.name, kFields);
  if (!args) return lib::fail_text(args.error());
  const prefs::PrefsPatch* patch = &args->patch;
  const std::optional<Json>& expected = args->expected;

  SettingsChange change;
  // These two flags follow from the keys the patch carries and not from a difference in value:
  // sending the present theme again still announces the appearance.
  change.orb_refresh = patch->carries("shortcuts") || patch->carries("inspiration") ||
                       (patch->carries("modules") && patch->values.modules.contains("inspiration"));
  change.appearance = patch->carries("theme") || patch->carries("look");

  auto& state = ctx.shell.state<AppState>();
  const auto& folders = ctx.shell.folders();
  Prefs saved;
  {
    std::lock_guard lock(state.prefs_lock);
    if (folders.config.empty()) return lib::fail(no_config_folder());
    auto read = prefs::read_prefs_file(folders.config);
    if (!read) return lib::fail(std::move(read.error()));
    Prefs& record = *read;
    // Tested under the lock and before the patch, so the values the caller saw are the ones being
    // replaced. A mismatch refuses the whole patch, and nothing is saved.
    if (expected && !guard_holds(record, *expected))
      return lib::fail(AppError::lore(std::string(kStaleGuard)));
    // Must be read before the patch, which changes `record` in place; afterwards the old state of
    // the switch is gone.
    const bool materials_was_on = record.module_on("materials");
    if (auto applied = prefs::apply_prefs_patch(record, *patch); !applied)
      return lib::fail(std::move(applied.error()));
    if (auto saved_ok = prefs::save_prefs(folders.config, record); !saved_ok)
      return lib::fail(std::move(saved_ok.error()));
    // Only the switch itself going off stops the work; a stored false seen
    // again by an unrelated change (a theme) must leave the work running.
    change.materials_off = materials_was_on && !record.module_on("materials");
    saved = std::move(record);
  }
  // Runs outside the lock and only after a successful save, so work isn't stopped for a setting
  // that was never stored.
  apply_settings_effects(ctx.shell, state, saved, change);
  return answer(folders, std::move(saved));
}

lib::CommandResult ai_spend_today(lib::CommandContext& ctx) {
  const auto& config = ctx.shell.folders().config;
  if (config.empty()) return lib::fail(AppError::lore("找不到软件的配置文件夹"));
  auto& slot = ctx.shell.state<AppState>().ai_state.materials;
  // The same lock guards the spend recorder's writes, so a read never sees
  // half of an update and the file is opened only once.
  std::lock_guard lock(slot.mutex);
  auto store = materials_store(ctx.shell, slot);
  if (!store) return lib::fail(materials::store_error(std::move(store.error())));
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The day is worked out once and used for all three figures below, so a call around midnight
  // can't mix two days.
  const std::int64_t day = materials::local_day_number(now.count());
  auto booked = materials::spend_on_day((*store)->conn, day);
  if (!booked) return lib::fail(materials::store_error(std::move(booked.error())));
  auto row = materials::ai_cost_on_day((*store)->conn, day);
  if (!row) return lib::fail(materials::store_error(std::move(row.error())));
  // A booking whose write failed leaves the meter's figure ahead of the row.
  const std::int64_t ahead =
      ai::llm::spend_with_unbooked(slot, config, day, *row) - std::max<std::int64_t>(*row, 0);
  // With 500 booked, a row of 300 and a meter at 340, 40 are ahead and the answer is 540. A
  // negative row counts as 0 in that difference.
  std::int64_t total = 0;
  // A sum that doesn't fit 64 bits answers the largest value, because a wrapped one could show as
  // negative spending.
  if (__builtin_add_overflow(*booked, ahead, &total))
    total = std::numeric_limits<std::int64_t>::max();
  return lib::OrderedJson(total);
}

void register_prefs_commands(lib::CommandTable& table) {
  table.add("ai_spend_today", &ai_spend_today);
  table.add("get_prefs", &get_prefs);
  table.add("update_prefs", &update_prefs);
  table.add("forget_recent", &forget_recent);
}

}  // namespace quillstead::commands
