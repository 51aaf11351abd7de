// Pricing a foreshadow scan before it is sent, and tying the start to the
// very chapters, text and provider that were priced.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "foreshadow_scan/source/picked_chapters.h"
#include "llm/chat.h"
#include "work/foreshadow_scan.h"

namespace quillstead::ai::foreshadow {

inline constexpr std::string_view kScanNotARun = "请选择目录中连续的章节";
inline constexpr std::string_view kScanEstimateStale =
    "扫描范围或正文已变化，需要重新估算并确认是否发送";
inline constexpr std::string_view kScanRunning = "这本书正在扫描伏笔，请等这次扫描结束";
inline constexpr std::string_view kScanAiOff = "请在设置里开启 AI 后再扫描伏笔";
inline constexpr std::string_view kScanNoText = "选中的章节还没有正文";
inline constexpr std::string_view kScanPermitRefused = "请重新验证 API Key 后开始伏笔扫描";
inline constexpr std::string_view kScanScreenplay = "剧本稿的 AI 整理将在后续版本开放";

struct ScanCost {
  std::uint64_t chars = 0;
  double min_fen = 0;
  double max_fen = 0;
};

// Input and output prices per million tokens, in thousandths of a yuan.
struct ScanPrices {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};
ScanPrices scan_prices(llm::Service provider);

// The price of `windows` pass-1 requests whose windows cost `window_cost`
// in all, with the requests of passes 2 and 3 that they lead to.
ScanCost scan_cost(std::uint64_t windows, std::uint64_t window_cost, std::uint64_t chars,
                   ScanPrices prices);

ScanCost estimate_foreshadow_scan(std::span<const PickedChapter> chapters, ScanPrices prices);

// With ids, load_picked_chapters over the main draft; without, every live
// chapter of the main draft in book order.
std::expected<std::optional<PickedChapters>, AppError> foreshadow_scan_chapters(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& ids);

// foreshadow_scan_chapters with `ids` in a read transaction of its own.
std::expected<std::optional<PickedChapters>, AppError> load_scan_run(
    db::Connection& conn, const std::vector<std::int64_t>& ids);

bool scan_estimate_matches(const work::ScanEstimate& stored, const PickedChapters& run,
                           const std::optional<work::ScanEstimateExtra>& extra,
                           llm::Service provider);

// The token of the remembered estimate: the slot's own while it still
// matches, else a new one. Absent `extra` writes the scan slot, present the
// organise slot.
std::string remember_scan_estimate(work::ScanSlots& slots, const PickedChapters& run,
                                   const std::optional<work::ScanEstimateExtra>& extra,
                                   llm::Service provider);

std::expected<void, AppError> check_scan_estimate(const work::ScanEstimateSlot& slot,
                                                  const PickedChapters& run, std::string_view token,
                                                  llm::Service provider);

// As check_scan_estimate, for the organise slot and the run options stored
// with it.
std::expected<void, AppError> check_organise_estimate(const work::ScanSlots& slots,
                                                      const PickedChapters& run,
                                                      std::string_view token,
                                                      const work::ScanEstimateExtra& extra,
                                                      llm::Service provider);

// Whether any chapter of the run has more than white space.
bool run_has_text(const PickedChapters& run);

// A new job in the slot; the job that was there keeps running on its own
// reference. Clears the last failure text.
std::shared_ptr<work::ScanJob> begin_scan_job(work::ScanSlots& slots,
                                              std::optional<std::uint64_t> run_id);

// A new job, and the one begun before it while that one has not ended: a
// scan cancelled a moment ago may still be ending, and the new task waits for
// it so that two scans never ask at once.
struct ScanLaunch {
  std::shared_ptr<work::ScanJob> job;
  std::shared_ptr<work::ScanJob> previous;
};
ScanLaunch launch_scan_job(work::ScanSlots& slots, std::optional<std::uint64_t> run_id);

AppError scan_permit_refused();

}  // namespace quillstead::ai::foreshadow
