/*
 * Restores the meme catalogue from a backup and opens the wiki or the catalogue's folder outside
 * the application. The handlers read their arguments, refuse when the memes are turned off, and
 * turn failures into command answers. A restore picks and checks a backup, copies the present
 * state aside, attaches the chosen file to the live connection as `saved` and replaces the rows in
 * one transaction. It holds the sync-state lock to its end, the lock under which a catalogue
 * update marks itself running, so the two can't overlap.
 */
#include "commands/memes/store_commands.h"

#include <mutex>
#include <system_error>

#include "json/args.h"
#include "memes/db/backups.h"
#include "memes/db/index.h"
#include "memes/db/store.h"
#include "memes/db/view.h"
#include "memes/db/wiki_address.h"
#include "text/utf8.h"

namespace quillstead::commands {

namespace fs = std::filesystem;
using lib::CommandContext;
using lib::CommandResult;

namespace {

constexpr std::size_t kMostQueryChars = 20;

// The chosen backup must be a catalogue of this version, whole.
std::expected<void, AppError> check_backup(const fs::path& file) {
  auto conn = db::Connection::open(file, db::Connection::Mode::ReadOnly);
  if (!conn) return std::unexpected(std::move(conn.error()));
  if (auto ok = memes::check_memes_integrity(*conn); !ok)
    return std::unexpected(std::move(ok.error()));
  // A missing value reads as 0 below, so it passes only if 0 is what the constants hold. Both
  // numbers must match because the copy takes rows with SELECT *, which pairs columns by position
  // and not by name.
  auto version = db::query_int64(*conn, "PRAGMA user_version");
  if (!version) return std::unexpected(std::move(version.error()));
  auto app_id = db::query_int64(*conn, "PRAGMA application_id");
  if (!app_id) return std::unexpected(std::move(app_id.error()));
  if (static_cast<std::int32_t>(app_id->value_or(0)) != memes::kMemesAppId ||
      static_cast<std::uint32_t>(version->value_or(0)) != memes::kMemesVersion)
    return std::unexpected(AppError::meme(std::string(kBackupMismatch)));
  return {};
}

// Needs the backup attached as `saved`. Both tables and the index change in one transaction, so a
// failure at any step leaves the old catalogue in place.
db::Result<void> copy_saved_memes(db::Connection& conn) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto copied = conn.exec(
      "DELETE FROM main.memes; INSERT INTO main.memes SELECT * FROM saved.memes; "
      "DELETE FROM main.meta; INSERT INTO main.meta SELECT * FROM saved.meta;");
  if (!copied) return copied;  // the guard rolls back
  // The index is rebuilt from the new rows before the commit; otherwise it would still describe
  // the rows just deleted.
  if (auto r = memes::refresh_meme_index(conn); !r) return r;
  return tx->commit();
}

// The caller must hold the store, since this uses its connection and replaces its rows. The answer
// is the name of the safety backup, not of the backup that was restored.
std::expected<std::string, AppError> restore_in_store(memes::MemeStore& store,
                                                      const std::optional<std::string>& backup) {
  auto listed = memes::list_meme_backups(store.folder);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const fs::path* chosen = nullptr;
  for (const auto& path : *listed) {
    // With no name given, the first path in the list is taken. A given name is compared with bare
    // file names from the list, so text with a folder part in it matches nothing and ends in
    // kNoBackup.
    if (!backup || path.filename().string() == *backup) {
      chosen = &path;
      break;
    }
  }
  if (!chosen) return std::unexpected(AppError::meme(std::string(kNoBackup)));
  // Checked before the safety backup, so a refused file leaves the store untouched and makes no
  // extra copy.
  if (auto ok = check_backup(*chosen); !ok) return std::unexpected(std::move(ok.error()));

  // The list was read before this copy is made, so "the newest" can't turn out to be the safety
  // backup itself. If the copy fails, the restore stops with no rows changed.
  auto safety = memes::backup_memes_db(store);
  if (!safety) return std::unexpected(std::move(safety.error()));
  std::string safety_name = safety->filename().string();

  std::string saved_path = chosen->string();
  // SQLite takes the path as UTF-8 text, so a path in other bytes is refused before it is bound.
  if (!text::is_valid_utf8(saved_path))
    return std::unexpected(AppError::meme(std::string(memes::kBackupPathUnreadable)));
  if (auto attached = db::execute(store.conn, "ATTACH DATABASE ?1 AS saved", saved_path); !attached)
    return std::unexpected(std::move(attached.error()));
  // The transaction lives inside this call and has ended when it returns. That matters because
  // SQLite refuses to DETACH a database while a transaction is open.
  auto copied = copy_saved_memes(store.conn);
  if (!copied) {
    (void)store.conn.exec("DETACH DATABASE saved");
    // The copy's error is the one answered; the result of the DETACH above is dropped on purpose.
    return std::unexpected(std::move(copied.error()));
  }
  // The new rows are committed by now, so the counter moves before the DETACH, whose failure
  // returns early.
  ++store.generation;
  if (auto detached = store.conn.exec("DETACH DATABASE saved"); !detached)
    return std::unexpected(std::move(detached.error()));
  memes::prune_meme_backups(store.folder);
  return safety_name;
}

}  // namespace

std::expected<std::string, AppError> restore_meme_backup(session::MemeState& memes,
                                                         const fs::path& config_dir,
                                                         const std::optional<std::string>& backup) {
  // `running` is also set under this mutex by meme_sync_start, so no update can begin between the
  // check and the end of the restore.
  std::lock_guard sync_lock(memes.sync.mutex);
  if (memes.sync.value.running) return std::unexpected(AppError::meme(std::string(kSyncRunning)));
  return memes::with_meme_store(
      memes.store, memes::memes_folder(config_dir),
      [&](memes::MemeStore& store) { return restore_in_store(store, backup); });
}

std::expected<std::string, AppError> wiki_query_text(std::string_view query) {
  std::string_view trimmed = text::trim_white(query);
  // The limit counts characters, not bytes: 20 Chinese characters take 60 bytes in UTF-8 and pass,
  // 21 are refused.
  if (trimmed.empty() || text::char_count(trimmed) > kMostQueryChars ||
      trimmed.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(AppError::meme(std::string(kBadWikiQuery)));
  return std::string(trimmed);
}

CommandResult meme_restore_backup(CommandContext& ctx) {
  // Two layers: the outer one fails on an argument of the wrong kind, the inner one is empty when
  // no backup is named, which asks for the newest.
  auto backup = json::optional_arg<std::string>(ctx.args, ctx.name, "backup");
  if (!backup) return lib::fail_text(backup.error());
  const auto& config = ctx.shell.folders().config;
  if (auto on = memes::ensure_memes_enabled(config); !on) return lib::fail(std::move(on.error()));
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(std::move(dir.error()));
  auto& state = ctx.shell.state<session::AppState>();
  auto name = restore_meme_backup(state.meme_state, *dir, *backup);
  if (!name) return lib::fail(std::move(name.error()));
  return lib::OrderedJson(std::move(*name));
}

CommandResult meme_open_wiki(CommandContext& ctx) {
  auto id = json::optional_arg<std::int64_t>(ctx.args, ctx.name, "id");
  if (!id) return lib::fail_text(id.error());
  const auto& config = ctx.shell.folders().config;
  auto prefs = memes::ensure_memes_enabled(config);
  if (!prefs) return lib::fail(std::move(prefs.error()));

  std::string address;
  if (*id) {
    auto dir = memes::memes_config_dir(config);
    if (!dir) return lib::fail(std::move(dir.error()));
    auto& state = ctx.shell.state<session::AppState>();
    auto view =
        memes::get_meme_entry(state.meme_state.store, *dir, **id, 0, prefs->meme_block_high);
    if (!view) return lib::fail(std::move(view.error()));
    // An entry without a slug has no wiki page to open, so it is refused instead of falling back
    // to a search.
    if (!view->slug) return lib::fail(AppError::meme(std::string(kSelfMade)));
    address = memes::meme_wiki_entry_address(*view->slug);
  } else {
    // The query is read only when there is no id: a bad one beside an id is
    // not an error.
    auto query = json::optional_arg<std::string>(ctx.args, ctx.name, "query");
    if (!query) return lib::fail_text(query.error());
    // A missing query becomes empty text, which wiki_query_text refuses with the same message as a
    // blank one.
    auto text = wiki_query_text(query->value_or(""));
    if (!text) return lib::fail(std::move(text.error()));
    address = memes::meme_wiki_search_address(*text);
  }
  if (auto opened = ctx.shell.open_external(address); !opened)
    return lib::fail(AppError::io(opened.error()));
  return nullptr;
}

CommandResult meme_open_folder(CommandContext& ctx) {
  const auto& config = ctx.shell.folders().config;
  if (auto on = memes::ensure_memes_enabled(config); !on) return lib::fail(std::move(on.error()));
  auto dir = memes::memes_config_dir(config);
  if (!dir) return lib::fail(std::move(dir.error()));
  fs::path folder = memes::memes_folder(*dir);
  std::error_code ec;
  // Creates the folder if needed, so that there is something to open before a catalogue exists. A
  // folder already there is not an error.
  fs::create_directories(folder, ec);
  if (ec) return lib::fail(AppError::io(ec));
  if (auto opened = ctx.shell.open_external(folder.string()); !opened)
    return lib::fail(AppError::io(opened.error()));
  return nullptr;
}

void register_meme_store_commands(lib::CommandTable& t) {
  t.add("meme_restore_backup", &meme_restore_backup);
  t.add("meme_open_wiki", &meme_open_wiki);
  t.add("meme_open_folder", &meme_open_folder);
}

}  // namespace quillstead::commands
