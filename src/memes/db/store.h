// "memes.db" in the folder "梗词库" of the configuration folder: the meme
// catalogue. One read-write connection serves the whole process; it lives in
// the store slot of AppState, is opened on first use and kept until the
// process ends. Every use of it holds the slot's lock, taken after the
// sync-state lock by code that needs both.
//
// Every write to the file runs inside db::Transaction::begin (BEGIN
// IMMEDIATE): another process holding the file must make a writer wait or
// fail at the start, never halfway through.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "prefs/prefs.h"
#include "runtime/guarded.h"

namespace quillstead::memes {

inline constexpr std::int32_t kMemesAppId = 1296387397;  // "MEME"
inline constexpr std::uint32_t kMemesVersion = 1;
inline constexpr std::string_view kMemesFolder = "梗词库";
inline constexpr std::string_view kMemesFile = "memes.db";

inline constexpr std::string_view kMemesOff = "梗词库已在设置里关闭";
inline constexpr std::string_view kNoMemesFolder = "找不到存放梗词库的配置文件夹";
inline constexpr std::string_view kMemesNewer = "词库由更新版本的软件保存，请先升级软件";
inline constexpr std::string_view kMemesForeign = "不能打开这个词库文件，请检查它的来源";

struct MemeStore {
  std::filesystem::path folder;  // the catalogue folder
  db::Connection conn;
  // Raised by a restore: work that read an entry, waited and writes it back
  // drops its write when this moved meanwhile.
  std::uint64_t generation = 0;
  // This opening set a damaged file aside and started a new catalogue.
  bool recovered = false;
};

using MemeStoreSlot = runtime::Guarded<std::optional<MemeStore>>;

// The configuration folder (the shell's, as "prefs.json" uses it); the Meme
// error kNoMemesFolder when the shell could not resolve one (empty path).
std::expected<std::filesystem::path, AppError> memes_config_dir(
    const std::filesystem::path& config_folder);
// config folder / "梗词库".
std::filesystem::path memes_folder(const std::filesystem::path& config_dir);

// The preferences, or the Meme error kMemesOff when the module "memes" is
// switched off. Called by every catalogue command before it touches the file.
std::expected<prefs::Prefs, AppError> ensure_memes_enabled(
    const std::filesystem::path& config_folder);

// "PRAGMA quick_check(1)": "ok" passes; any other answer is a Database error
// with SQLITE_CORRUPT and that answer as its message.
db::Result<void> check_memes_integrity(db::Connection& conn);
db::Result<bool> memes_has_tables(db::Connection& conn);

// Opens one file (creating it when missing) and brings it to version 1. A
// newer file is kMemesNewer, a foreign one kMemesForeign (Meme errors; the
// file is left as it was); SQLite's failures come back as Database errors
// with their codes.
db::Result<db::Connection> open_memes_file(const std::filesystem::path& path);

// Creates the folder, opens "memes.db"; a file SQLite calls damaged or no
// database is renamed "memes.db.<unix ns>.broken" and a new one made
// (recovered = true).
std::expected<MemeStore, AppError> open_memes_db(const std::filesystem::path& folder);

// A failure of the catalogue file told as the catalogue's: a Database error
// becomes the Meme error "读写梗词库时出错：" and SQLite's message. Others
// pass unchanged.
AppError meme_store_error(AppError error);

// The store of the slot, opened on `catalogue_folder` when the slot is empty
// (a failed open leaves it empty). The caller holds slot.mutex.
std::expected<MemeStore*, AppError> slot_store(MemeStoreSlot& slot,
                                               const std::filesystem::path& catalogue_folder);

// Store access: takes the slot's lock, opens the store when needed and runs
// `fn(MemeStore&)` under the lock, which is released when it returns. `fn`
// answers a std::expected<T, AppError>; its Database errors come back through
// meme_store_error.
template <class Fn>
auto with_meme_store(MemeStoreSlot& slot, const std::filesystem::path& catalogue_folder, Fn&& fn)
    -> std::invoke_result_t<Fn&, MemeStore&> {
  std::lock_guard lock(slot.mutex);
  auto store = slot_store(slot, catalogue_folder);
  if (!store) return std::unexpected(meme_store_error(std::move(store.error())));
  auto out = fn(**store);
  if (!out) return std::unexpected(meme_store_error(std::move(out.error())));
  return out;
}

}  // namespace quillstead::memes
