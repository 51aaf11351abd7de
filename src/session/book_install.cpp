#include "session/book_install.h"

#include "inspiration/access.h"
#include "inspiration/registry.h"
#include "prefs/prefs.h"
#include "session/book_backup.h"
#include "session/book_events.h"
#include "session/book_stop.h"
#include "world/world_images.h"

namespace quillstead::session {

std::string recent_list_note(std::string_view done, const AppError& failure) {
  return std::string(done) + "，但没能记进最近作品列表（" + failure.text() + "）";
}

namespace {

// Saves the recent list with the book in front, and answers the settings as
// they now are (the settings read before on a failure).
std::expected<void, AppError> put_in_recent_list(
    AppState& state, const std::filesystem::path& config, const work::BookInfo& info,
    std::expected<prefs::PrefsReading, AppError>& read) {
  if (config.empty()) return std::unexpected(AppError::io(std::string(prefs::kNoConfigFolder)));
  std::lock_guard lock(state.prefs_lock);
  // Something else saved the settings since they were read: read them anew
  // so that its change is kept.
  if (!read || !prefs::reading_is_current(config, *read)) read = prefs::read_prefs_reading(config);
  if (!read) return std::unexpected(read.error());
  prefs::Prefs updated = read->prefs;
  prefs::put_recent_first(updated, {info.path, info.title});
  // An open of the book already first changes nothing: the file stays as it is.
  auto saved = prefs::save_prefs_if_changed(config, updated, *read);
  if (saved) read->prefs = std::move(updated);
  return saved;
}

bool already_open(AppState& state, const std::filesystem::path& path) {
  std::lock_guard lock(state.book_slot.mutex);
  const auto& open = state.book_slot.value;
  if (!open) return false;
  std::error_code failed;
  return open->path == path || std::filesystem::equivalent(open->path, path, failed);
}

}  // namespace

std::expected<prefs::PrefsReading, AppError> read_settings(const std::filesystem::path& config,
                                                           AppState& state) {
  if (config.empty()) return std::unexpected(AppError::io(std::string(prefs::kNoConfigFolder)));
  std::lock_guard lock(state.prefs_lock);
  return prefs::read_prefs_reading(config);
}

std::optional<AppError> install_open_book(platform::Shell& shell, AppState& state,
                                          std::unique_ptr<work::OpenBook> book,
                                          const work::BookInfo& info) {
  auto settings = read_settings(shell.folders().config, state);
  return install_open_book(shell, state, std::move(book), info, std::move(settings));
}

std::optional<AppError> install_open_book(platform::Shell& shell, AppState& state,
                                          std::unique_ptr<work::OpenBook> book,
                                          const work::BookInfo& info,
                                          std::expected<prefs::PrefsReading, AppError> settings) {
  // Settings that could not be read count as the defaults, as a plain load has them.
  auto current = [&] { return settings ? settings->prefs : prefs::default_prefs(); };
  // A book made here (created, imported, saved from a draft) is locked now;
  // nobody else can have it open yet, so a refusal only leaves it unlocked.
  if (!book->lock) {
    if (auto lock = work::lock_book(book->path)) book->lock = std::move(*lock);
  }
  // Once a book is opened anew no page holds an undo step of its board, so a
  // picture the board no longer names can go: only under our lock, where no
  // other program can hold one either, and not when the book opened again is
  // the one already open, whose page keeps its steps. The book opens
  // whatever becomes of that.
  if (book->lock && !already_open(state, book->path))
    (void)world::sweep_unnamed_world_images(book->conn);
  stop_book_generation(state);
  (void)backup_open_book(shell.folders(), current(), state, false, std::nullopt);
  clear_backup_status(state);
  std::optional<std::string> work_id;
  if (auto main = work::main_file_connection(*book)) {
    if (auto id = work::read_meta(**main, "work_id"); id && *id) work_id = **id;
  }
  bool had_book = false;
  {
    std::lock_guard lock(state.book_slot.mutex);
    {
      std::lock_guard job(state.running_job.mutex);
      cancel_running_job(state.running_job.value);
    }
    {
      std::lock_guard permits(state.ai_permits.mutex);
      revoke_ai_permits(state.ai_permits.value);
    }
    // The previous record is released here, under the lock.
    had_book = state.book_slot.value != nullptr;
    state.book_slot.value = std::move(book);
  }
  // The previous book's memory goes back to the system.
  if (had_book) release_closed_book_memory();
  emit_open_book_changed(shell, state);

  const auto& config = shell.folders().config;
  std::optional<AppError> unlisted;
  if (auto listed = put_in_recent_list(state, config, info, settings); !listed)
    unlisted = listed.error();

  if (!work_id || !current().module_on("inspiration")) return unlisted;
  if (auto inspiration = shell.try_state<inspiration::InspirationState>()) {
    // Opens the store, may run the day's purge, and refreshes the registry;
    // none of it stops the book from opening.
    (void)inspiration::with_inspiration_store(
        *inspiration, [&](inspiration::InspirationStore& store) -> inspiration::Result<void> {
          if (auto r =
                  inspiration::upsert_book_registry(store.conn, *work_id, info.title, info.path);
              !r)
            return std::unexpected(inspiration::InspirationError::database(r.error()));
          return {};
        });
  }
  (void)shell.emit("inspiration-changed", nullptr);
  return unlisted;
}

std::optional<BookIdentity> current_book_identity(AppState& state) {
  std::lock_guard lock(state.book_slot.mutex);
  auto& book = state.book_slot.value;
  if (!book) return std::nullopt;
  auto main = work::main_file_connection(*book);
  if (!main) return std::nullopt;
  auto id = work::read_meta(**main, "work_id");
  if (!id || !*id) return std::nullopt;
  auto summary = work::open_book_summary(*book);
  if (!summary) return std::nullopt;
  return BookIdentity{**id, summary->title, summary->path};
}

}  // namespace quillstead::session
