// One catalogue sync: pages of 30 read through the wiki gate, checked, kept
// one entry per slug, and landed in one batch after the last page. A run
// that fails or is cancelled writes nothing of what it fetched.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>
#include <variant>

#include "error/app_error.h"
#include "memes/db/batch.h"
#include "memes/sync/state.h"

namespace quillstead::memes {

inline constexpr std::string_view kSyncCancelled = "目录更新已取消";
inline constexpr std::string_view kCatalogueTooLong = "梗维基目录超出本版软件的读取范围";
inline constexpr std::string_view kUpToDate = "目录已是最新";
inline constexpr std::string_view kCancelling = "正在取消下载…";

inline constexpr std::uint64_t kLastOffset = 99999;
inline constexpr std::int64_t kFullScanEvery = 2592000;              // seconds: 30 days
inline constexpr std::int64_t kCutoffSlack = 86400000000;            // microseconds: one day
inline constexpr std::size_t kMostRunBytes = std::size_t{64} << 20;  // bodies of one run

struct UpToDate {};
using SyncOutcome = std::variant<UpToDate, BatchCounts>;

// "目录更新已取消" when a cancel is pending; changes nothing.
std::expected<void, AppError> check_sync_cancelled(MemeSlots& memes);

// `config_dir` is the configuration folder; the catalogue is its "梗词库".
std::expected<SyncOutcome, AppError> run_meme_sync(MemeSlots& memes,
                                                   const std::filesystem::path& config_dir,
                                                   bool full_check);

// Runs the sync and records its outcome in the status.
void meme_sync_task(MemeSlots& memes, const std::filesystem::path& config_dir, bool full_check);

// "目录已更新 · 新增 {} 条，改动 {} 条，下架 {} 条".
std::string updated_message(const BatchCounts& counts);

}  // namespace quillstead::memes
