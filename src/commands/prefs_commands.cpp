/*
 * Turns a JSON patch into a checked change of the settings record and then stops work that the
 * saved record no longer allows. A change passes through two stages: the patch is first parsed
 * into optionals without touching the file, then the record is read, guarded, edited and saved
 * under prefs_lock. Everything is edited on a copy, so an error before the save leaves the file as
 * it was. Effects on running work come after the lock is released and follow the saved record.
 * Commands that return settings answer through build_prefs_view, while the spend query uses a
 * database handle kept in the shared state.
 */
#include "commands/prefs_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "backup/backup.h"
#include "json/parse.h"
#include "materials/materials_db.h"
#include "prefs/shortcuts.h"
#include "session/book_stop.h"
#include "work/paths.h"

namespace quillstead::commands {

using session::AiState;
using session::AppState;
using session::cancel_running_job;
using session::revoke_ai_permits;
using session::stop_book_ai_work;

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using prefs::Prefs;

// Refusal texts of update_prefs. This one answers a caller whose expected values no longer match
// the record on disk.
constexpr std::string_view kStaleGuard = "设置已被修改，请重新查看";
constexpr std::string_view kBackupMinutesRange = "自动备份间隔请输入 1 至 1440 分钟";
constexpr std::string_view kDormantRange = "请输入 1 至 99 之间的章数";

// An empty optional means the patch did not mention the member, so the stored value stays. A
// blocked_apps list that is present replaces the stored list as a whole, and an empty list clears
// it.
struct InspirationPatch {
  std::optional<bool> show_orb, tray_only, autostart, double_copy, copy_screenshot;
  std::optional<std::vector<std::string>> blocked_apps;
};

// Holds the patch after its shape was checked but before ranges are. For example dormantAfter 500
// parses here and is refused later by apply_members, while "500" as a string is refused during
// parsing.
struct PrefsPatch {
  std::optional<bool> ai_enabled;
  std::optional<std::map<std::string, bool>> modules;
  std::optional<std::uint64_t> dormant_after;
  std::optional<bool> meme_block_high, materials_web, materials_web_confirm_each,
      materials_small_skip;
  std::optional<bool> highlight, term_completion;
  std::optional<std::string> font_size, prose_font, theme, look, home_view;
  std::optional<std::uint32_t> ai_confirm_above_fen;
  std::optional<prefs::ShortcutPatch> shortcuts;
  std::optional<bool> backup_enabled;
  std::optional<std::uint32_t> backup_minutes, script_dialogue_rate, script_action_rate;
  std::optional<std::string> last_new_kind, backup_dir;
  std::optional<InspirationPatch> inspiration;
};

// Reads one object of a patch member by member. Unknown members and values
// of the wrong shape are refused before anything is read or written, so a
// typo in a caller never passes for a saved change.
class PatchReader {
 public:
  // Keeps a reference to the object, so the JSON must outlive the reader. The path is put before
  // member names in messages, giving "inspiration.showOrb" for a nested member and plain "theme"
  // at the top level.
  PatchReader(const json& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  // The first error wins: once it is set, take() hands out nothing more, so the later readers do
  // no work and cannot replace it. Callers test it once, after the last reader.
  std::optional<std::string> error;

  // Every member must have been claimed by one of the readers below.
  void refuse_unclaimed() {
    // Has to run after all the readers, because a member whose reader has not yet run would count
    // as unknown.
    for (auto it = obj_.begin(); it != obj_.end() && !error; ++it)
      if (std::find(claimed_.begin(), claimed_.end(), it.key()) == claimed_.end())
        error = "unknown field `" + path_ + it.key() + "`";
  }

  // Claims the key even when the member is absent or an error is already set. A null member is
  // treated like a missing one, so null at this level never clears a setting.
  const json* take(const char* key) {
    claimed_.push_back(key);
    if (error) return nullptr;
    auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // bad_value marks a value of the right JSON type whose content is not accepted, as opposed to a
  // value of another type.
  void wrong(const char* key, const json& v, std::string_view expected, bool bad_value = false) {
    error = path_ + key + ": " + quillstead::json::unexpected_value_text(v, expected, bad_value);
  }

  void boolean(const char* key, std::optional<bool>& out) {
    if (auto v = take(key))
      v->is_boolean() ? void(out = v->get<bool>()) : wrong(key, *v, "a boolean");
  }
  void text(const char* key, std::optional<std::string>& out) {
    if (auto v = take(key))
      v->is_string() ? void(out = v->get<std::string>()) : wrong(key, *v, "a string");
  }
  template <class T>
  void integer(const char* key, std::optional<T>& out, std::string_view expected) {
    // An integer that does not convert to T is reported as a bad value, whereas a string or a
    // boolean is reported as a wrong type.
    if (auto v = take(key)) {
      if (auto x = quillstead::json::strict_integer<T>(*v))
        out = *x;
      else
        wrong(key, *v, expected, v->is_number_integer());
    }
  }

 private:
  const json& obj_;
  std::string path_;
  std::vector<std::string> claimed_;
};

// Expects v to be an object; read_patch checks that before calling. The result is all or nothing,
// so one bad member discards the members already read.
std::expected<InspirationPatch, std::string> read_inspiration_patch(const json& v) {
  InspirationPatch p;
  PatchReader r(v, "inspiration.");
  r.boolean("showOrb", p.show_orb);
  r.boolean("trayOnly", p.tray_only);
  r.boolean("autostart", p.autostart);
  r.boolean("doubleCopy", p.double_copy);
  r.boolean("copyScreenshot", p.copy_screenshot);
  if (auto apps = r.take("blockedApps")) {
    std::vector<std::string> list;
    bool ok = apps->is_array();
    if (ok)
      for (const auto& a : *apps) {
        // One entry that is not a string refuses the whole list. The loop runs on, but the partly
        // filled list is then dropped.
        if (!a.is_string())
          ok = false;
        else
          list.push_back(a.get<std::string>());
      }
    if (ok)
      p.blocked_apps = std::move(list);
    else
      r.wrong("blockedApps", *apps, "a sequence of strings");
  }
  r.refuse_unclaimed();
  if (r.error) return std::unexpected(*r.error);
  return p;
}

// Checks shape only and needs neither the record nor a lock, so a malformed patch is refused
// before update_prefs touches the file.
std::expected<PrefsPatch, std::string> read_patch(const json& v) {
  if (!v.is_object())
    return std::unexpected(quillstead::json::unexpected_value_text(v, "struct PrefsPatch", false));
  PrefsPatch p;
  PatchReader r(v, "");
  r.boolean("aiEnabled", p.ai_enabled);
  if (auto m = r.take("modules")) {
    std::map<std::string, bool> modules;
    bool ok = m->is_object();
    // Feature ids are not compared with a known set here, only their values are checked. The map
    // is used only if every value is a boolean.
    if (ok)
      for (auto it = m->begin(); it != m->end(); ++it) {
        if (!it->is_boolean())
          ok = false;
        else
          modules[it.key()] = it->get<bool>();
      }
    if (ok)
      p.modules = std::move(modules);
    else
      r.wrong("modules", *m, "a map of feature ids to booleans");
  }
  r.integer("dormantAfter", p.dormant_after, "u64");
  r.boolean("memeBlockHigh", p.meme_block_high);
  r.boolean("materialsWeb", p.materials_web);
  r.boolean("materialsWebConfirmEach", p.materials_web_confirm_each);
  r.boolean("materialsSmallSkip", p.materials_small_skip);
  r.boolean("highlight", p.highlight);
  r.boolean("termCompletion", p.term_completion);
  r.text("fontSize", p.font_size);
  r.text("proseFont", p.prose_font);
  r.text("theme", p.theme);
  r.text("look", p.look);
  r.text("homeView", p.home_view);
  r.integer("aiConfirmAboveFen", p.ai_confirm_above_fen, "u32");
  if (auto s = r.take("shortcuts")) {
    // Inside this map null carries meaning, unlike null for a whole member: it becomes an entry
    // holding nullopt, which stays distinct from an action id that is not mentioned at all.
    prefs::ShortcutPatch entries;
    bool ok = s->is_object();
    if (ok)
      for (auto it = s->begin(); it != s->end(); ++it) {
        if (it->is_null())
          entries[it.key()] = std::nullopt;
        else if (it->is_string())
          entries[it.key()] = it->get<std::string>();
        else
          ok = false;
      }
    if (ok)
      p.shortcuts = std::move(entries);
    else
      r.wrong("shortcuts", *s, "a map of action ids to strings or null");
  }
  r.boolean("backupEnabled", p.backup_enabled);
  r.integer("backupMinutes", p.backup_minutes, "u32");
  r.integer("scriptDialogueRate", p.script_dialogue_rate, "u32");
  r.integer("scriptActionRate", p.script_action_rate, "u32");
  if (auto k = r.take("lastNewKind")) {
    // The word is checked during parsing, so any other string fails the whole patch. A wrong word
    // gives a bad value error and a non-string gives a type error.
    if (k->is_string() && (*k == "dirad" || *k == "script"))
      p.last_new_kind = k->get<std::string>();
    else
      r.wrong("lastNewKind", *k, "`dirad` or `script`", k->is_string());
  }
  r.text("backupDir", p.backup_dir);
  if (auto i = r.take("inspiration")) {
    if (!i->is_object()) {
      r.wrong("inspiration", *i, "struct InspirationPatch");
    } else if (auto ip = read_inspiration_patch(*i)) {
      p.inspiration = std::move(*ip);
    } else {
      // Copied as it stands, since the nested reader has already put "inspiration." before the
      // member name; wrong() would add a second prefix.
      r.error = ip.error();
    }
  }
  r.refuse_unclaimed();
  if (r.error) return std::unexpected(*r.error);
  return p;
}

// JSON equality for the guard: like nlohmann's, except that an integer never
// equals a number written with a fraction or exponent (8 is not 8.0).
bool same_value(const json& a, const json& b) {
  // Numbers are handled before the type comparison because the library stores signed and unsigned
  // integers as different types, and 8 held as signed must still equal 8 held as unsigned.
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned())
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    // One side may be signed; a negative never equals an unsigned value.
    auto sa = a.is_number_unsigned() ? std::optional<std::int64_t>() : a.get<std::int64_t>();
    auto sb = b.is_number_unsigned() ? std::optional<std::int64_t>() : b.get<std::int64_t>();
    // Both sides are set only when both are signed. Past this line exactly one is unsigned: for
    // signed -8 against unsigned 8, neg is -8 and uns is 8, and the sign test makes them unequal
    // before the cast could wrap.
    if (sa && sb) return *sa == *sb;
    auto neg = sa ? *sa : *sb;
    auto uns = sa ? b.get<std::uint64_t>() : a.get<std::uint64_t>();
    return neg >= 0 && static_cast<std::uint64_t>(neg) == uns;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each member of a in b is enough to prove that b
    // has no extra ones.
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
  // Only non-numeric scalars of the same type, such as strings, booleans and null, get this far.
  return a == b;
}

// Compares only the members the caller sent, so an empty object always holds and changes elsewhere
// in the record do not matter. Nested values must match in full. A member the record's text does
// not contain makes the guard fail.
bool guard_holds(const Prefs& record, const json& expected) {
  // The record goes through its own text form and back, so both sides are compared as plain JSON
  // values.
  const json current = json::parse(prefs::prefs_text(record));
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    auto have = current.find(it.key());
    if (have == current.end() || !same_value(*have, *it)) return false;
  }
  return true;
}

bool one_of(const std::string& v, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// Strips the listed ASCII whitespace from both ends and gives an empty string when nothing else is
// left. The early return is needed because find_first_not_of then yields npos, which is no valid
// start for substr.
std::string trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// Steps after the guard and the shortcut check, on the copy that was read.
std::expected<void, AppError> apply_members(Prefs& p, const PrefsPatch& patch) {
  // Edits p in place and may return an error after some members were already changed. The caller
  // must then drop p without saving it, as update_prefs does.
  if (patch.ai_enabled) p.ai_enabled = *patch.ai_enabled;
  if (patch.modules)
    for (const auto& [id, on] : *patch.modules) {
      // An absent id counts as on, so switching on removes the entry.
      if (on)
        p.modules.erase(id);
      else
        p.modules[id] = false;
    }
  if (patch.materials_web) p.materials_web = *patch.materials_web;
  if (patch.materials_web_confirm_each)
    p.materials_web_confirm_each = *patch.materials_web_confirm_each;
  if (patch.materials_small_skip) p.materials_small_skip = *patch.materials_small_skip;
  if (patch.meme_block_high) p.meme_block_high = *patch.meme_block_high;
  if (patch.dormant_after) {
    // An out-of-range count fails the whole save: 1 and 99 pass, 0 and 100 do not.
    if (*patch.dormant_after < 1 || *patch.dormant_after > 99)
      return std::unexpected(AppError::lore(std::string(kDormantRange)));
    p.dormant_after = *patch.dormant_after;
  }
  if (patch.highlight) p.highlight = *patch.highlight;
  if (patch.term_completion) p.term_completion = *patch.term_completion;
  // A word outside its list leaves the stored one in place and the save goes on, unlike the count
  // above, which ends it with an error.
  auto set_if = [](std::string& field, const std::optional<std::string>& v,
                   std::initializer_list<std::string_view> ok) {
    if (v && one_of(*v, ok)) field = *v;
  };
  set_if(p.font_size, patch.font_size, {"s", "m", "l"});
  set_if(p.prose_font, patch.prose_font, {"serif", "sans"});
  set_if(p.theme, patch.theme, {"auto", "light", "dark"});
  set_if(p.look, patch.look, {"pure", "glass", "cards"});
  set_if(p.home_view, patch.home_view, {"auto", "last", "cast", "wall"});
  if (patch.ai_confirm_above_fen) p.ai_confirm_above_fen = *patch.ai_confirm_above_fen;
  if (patch.backup_enabled) p.backup_enabled = *patch.backup_enabled;
  if (patch.backup_minutes) p.backup_minutes = *patch.backup_minutes;  // range checked earlier
  // Same rule for rates: 3000 is stored, while 0 or 3001 keeps the old rate without an error.
  auto rate = [](std::uint32_t& field, const std::optional<std::uint32_t>& v) {
    if (v && *v >= 1 && *v <= 3000) field = *v;
  };
  rate(p.script_dialogue_rate, patch.script_dialogue_rate);
  rate(p.script_action_rate, patch.script_action_rate);
  if (patch.last_new_kind) p.last_new_kind = *patch.last_new_kind;
  // Trimming only decides whether the text is blank; the folder is stored as it was given. A blank
  // text keeps the present folder.
  if (patch.backup_dir && !trim(*patch.backup_dir).empty()) p.backup_dir = *patch.backup_dir;
  if (const auto& ip = patch.inspiration) {
    auto& i = p.inspiration;
    if (ip->show_orb) i.show_orb = *ip->show_orb;
    if (ip->tray_only) i.tray_only = *ip->tray_only;
    if (ip->autostart) i.autostart = *ip->autostart;
    if (ip->double_copy) i.double_copy = *ip->double_copy;
    if (ip->copy_screenshot) i.copy_screenshot = *ip->copy_screenshot;
    if (ip->blocked_apps) {
      // The new list takes the place of the old one, with entries trimmed and blank ones dropped,
      // so " a ", "" and "b" are stored as "a" and "b".
      i.blocked_apps.clear();
      for (const auto& app : *ip->blocked_apps)
        if (auto t = trim(app); !t.empty()) i.blocked_apps.push_back(std::move(t));
    }
  }
  return {};
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

lib::CommandResult answer(const platform::Folders& folders, Prefs saved) {
  return build_prefs_view(folders, std::move(saved));
}

AppError no_config_folder() { return AppError::io(std::string(prefs::kNoConfigFolder)); }

}  // namespace

// Takes the record by value because it shortens the recent list. Books whose file is not found
// vanish from the view only and stay in the saved record, so they show up again once the file is
// back.
ordered_json build_prefs_view(const platform::Folders& folders, Prefs prefs) {
  std::erase_if(prefs.recent, [](const prefs::RecentBook& b) { return !path_exists(b.path); });
  ordered_json view = prefs::prefs_to_json(prefs);
  view["backupFolder"] = work::path_text(backup::backup_root_dir(folders, prefs));
  return view;
}

void cancel_meme_download(AppState& state) {
  // The running test, the flag and the message share one lock, so a sync that has ended is not
  // given a cancelling message. The running mark itself is left alone.
  std::lock_guard lock(state.meme_state.sync.mutex);
  auto& sync = state.meme_state.sync.value;
  if (!sync.running) return;
  sync.cancel.raise();
  sync.message = "正在取消下载…";
}

void cancel_materials_task(AiState& ai) {
  // Only raises the flag and does not wait for the job to end; the slot keeps its entry. An empty
  // slot is no error.
  std::lock_guard lock(ai.side_job.mutex);
  if (ai.side_job.value) ai.side_job.value->cancel.raise();
}

void cancel_ai_run(AiState& ai) {
  std::lock_guard lock(ai.run.mutex);
  // Without an active run nothing is raised, so calling this repeatedly or with no run going has
  // no effect.
  if (ai.run.value.active) ai.run.value.cancel.raise();
}

// Apart from the appearance event, the decisions rest on the saved record and not on what the
// patch touched. With a module or the AI already off, each later save asks for the same stops
// again, so they must tolerate being repeated. Locks are taken one after another and not nested
// here.
void apply_settings_effects(platform::Shell& shell, AppState& state, const Prefs& saved,
                            SettingsChange change) {
  // The orb's own re-application of its settings (window, tray, hot keys,
  // autostart) does not exist yet; the refresh flag has nothing to start.
  if (change.appearance)
    (void)shell.emit_to("orb", "orb-appearance",
                        json{{"theme", saved.theme}, {"look", saved.look}});

  // The AI work queue and the web mark of the running request have no
  // owners yet, so there is nothing to empty or to check for them.
  if (auto it = saved.modules.find("memes"); it != saved.modules.end() && !it->second)
    cancel_meme_download(state);
  // A missing id counts as on, so only an entry that is present and false stops the work.
  if (auto it = saved.modules.find("materials"); it != saved.modules.end() && !it->second) {
    cancel_materials_task(state.ai_state);
    cancel_ai_run(state.ai_state);
  }

  // What follows applies only when the AI is switched off as a whole, and it reaches further than
  // the materials switch: permits, the running job and the open book's work as well.
  if (saved.ai_enabled) return;
  cancel_ai_run(state.ai_state);
  {
    std::lock_guard lock(state.ai_permits.mutex);
    revoke_ai_permits(state.ai_permits.value);
  }
  {
    std::lock_guard lock(state.running_job.mutex);
    cancel_running_job(state.running_job.value);
  }
  // Held to the end of the function, so the book cannot be swapped in the slot while its work is
  // being stopped.
  std::lock_guard lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) return;
  stop_book_ai_work(*book);
  if (book->companion_session && book->companion_session->turn_signal) {
    book->companion_session->turn_signal->raise();
    // The signal is let go after it is raised, so a later save with the AI still off finds none to
    // raise again.
    book->companion_session->turn_signal.reset();
  }
  // A running screenplay conversion would be settled here; the conversion
  // does not exist yet, so none can be running.
}

lib::CommandResult get_prefs(lib::CommandContext& ctx) {
  const auto& folders = ctx.shell.folders();
  return answer(folders, prefs::load_prefs(folders.config));
}

lib::CommandResult forget_recent(lib::CommandContext& ctx) {
  auto path = quillstead::json::required_arg<std::string>(ctx.args, ctx.name, "path");
  if (!path) return lib::fail_text(path.error());
  auto& state = ctx.shell.state<AppState>();
  const auto& folders = ctx.shell.folders();
  Prefs saved;
  {
    // Shares prefs_lock with update_prefs and holds it from read to save, so neither command can
    // write back a record that misses the other's change.
    std::lock_guard lock(state.prefs_lock);
    if (folders.config.empty()) return lib::fail(no_config_folder());
    // A failed read ends the command, so a record that could not be read is not overwritten.
    auto read = prefs::read_prefs_file(folders.config);
    if (!read) return lib::fail(std::move(read.error()));
    // Removes every entry that same_book_path matches. If none matches, the unchanged record is
    // still saved and returned.
    std::erase_if(read->recent,
                  [&](const prefs::RecentBook& b) { return prefs::same_book_path(b.path, *path); });
    if (auto saved_ok = prefs::save_prefs(folders.config, *read); !saved_ok)
      return lib::fail(std::move(saved_ok.error()));
    saved = std::move(*read);
  }
  return answer(folders, std::move(saved));
}

lib::CommandResult update_prefs(lib::CommandContext& ctx) {
  auto raw = quillstead::json::required_arg<json>(ctx.args, ctx.name, "patch");
  if (!raw) return lib::fail_text(raw.error());
  auto patch = read_patch(*raw);
  if (!patch)
    return lib::fail_text(quillstead::json::invalid_args_text(ctx.name, "patch", patch.error()));
  auto expected = quillstead::json::optional_arg<json>(ctx.args, ctx.name, "expected");
  if (!expected) return lib::fail_text(expected.error());
  if (*expected && !(*expected)->is_object())
    return lib::fail_text(quillstead::json::invalid_args_text(
        ctx.name, "expected", quillstead::json::unexpected_value_text(**expected, "a map", false)));

  SettingsChange change;
  // Flags follow from which members the patch carries, not from whether a value really changed. A
  // patch repeating the current theme still sends the appearance event.
  change.orb_refresh = patch->shortcuts || patch->inspiration ||
                       (patch->modules && patch->modules->contains("inspiration"));
  change.appearance = patch->theme || patch->look;

  auto& state = ctx.shell.state<AppState>();
  const auto& folders = ctx.shell.folders();
  Prefs saved;
  {
    // Covers reading, guarding, editing and saving, so the guard is tested against the same record
    // that is then changed.
    std::lock_guard lock(state.prefs_lock);
    if (folders.config.empty()) return lib::fail(no_config_folder());
    auto read = prefs::read_prefs_file(folders.config);
    if (!read) return lib::fail(std::move(read.error()));
    Prefs& record = *read;
    // Tested before any edit, since afterwards the caller's expected values would be compared with
    // its own patch.
    if (*expected && !guard_holds(record, **expected))
      return lib::fail(AppError::lore(std::string(kStaleGuard)));
    if (patch->backup_minutes && (*patch->backup_minutes < 1 || *patch->backup_minutes > 1440))
      return lib::fail(AppError::lore(std::string(kBackupMinutesRange)));
    if (patch->shortcuts) {
      auto merged = prefs::apply_shortcut_patch(record.shortcuts, *patch->shortcuts);
      if (!merged) return lib::fail(std::move(merged.error()));
      record.shortcuts = std::move(*merged);
    }
    if (auto applied = apply_members(record, *patch); !applied)
      return lib::fail(std::move(applied.error()));
    if (auto saved_ok = prefs::save_prefs(folders.config, record); !saved_ok)
      return lib::fail(std::move(saved_ok.error()));
    // The record lives inside read, which ends with this block, so it is moved out for the effects
    // and the answer.
    saved = std::move(record);
  }
  // Runs only after a successful save and outside prefs_lock, so stopping work does not hold up
  // other settings commands.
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
  // Opened on first use and then kept in the slot for later calls. A failed open leaves the slot
  // empty, so the next call tries again.
  if (!slot.value) {
    auto opened = materials::open_materials_db(config / "现实素材");
    if (!opened) return lib::fail(std::move(opened.error()));
    slot.value = std::make_shared<materials::MaterialsDb>(std::move(*opened));
  }
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The day is worked out anew on each call, so the sum moves to the new day without any reset.
  auto spent = materials::spend_on_day(slot.value->conn, materials::local_day_number(now.count()));
  if (!spent) return lib::fail(spent.error().to_app_error());
  return lib::OrderedJson(*spent);
}

void register_prefs_commands(lib::CommandTable& table) {
  table.add("ai_spend_today", &ai_spend_today);
  table.add("get_prefs", &get_prefs);
  table.add("update_prefs", &update_prefs);
  table.add("forget_recent", &forget_recent);
}

}  // namespace quillstead::commands
