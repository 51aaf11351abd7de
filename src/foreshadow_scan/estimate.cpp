/*
 * Puts a price range on a scan and issues a token that binds the later start to what was priced. A
 * loaded run is split into windows and costed from their number and size, and
 * remember_scan_estimate stores its fingerprint, chapter ids, options and provider in a slot. The
 * check functions take that token back and pass only while the stored record still equals the run
 * they are given. Launching puts a new job into the same ScanSlots and reports a predecessor that
 * is still ending.
 */
#include "foreshadow_scan/estimate.h"

#include <algorithm>

#include "foreshadow/passages.h"
#include "foreshadow/registry_base.h"
#include "foreshadow_scan/source/scan_source.h"
#include "text/utf8.h"

namespace quillstead::ai::foreshadow {

namespace {

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Lowercase, without leading zeros. The do-while makes zero come out as "0" instead of an empty
// string, which token_id would refuse.
std::string hex_token(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

// The ticket a token names: exactly its id's hexadecimal digits.
std::optional<std::uint64_t> token_id(std::string_view token) {
  // Sixteen hexadecimal digits fill 64 bits, so the shift below cannot push a digit out.
  if (token.empty() || token.size() > 16) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : token) {
    const auto digit = std::string_view("0123456789abcdef").find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    id = id << 4 | digit;
  }
  // Rejects a second spelling of the same id: "0a" reads as 10, but 10 is written "a".
  if (hex_token(id) != token) return std::nullopt;
  return id;
}

// Whether the slot's estimate is the one `token` names and `matches` it.
template <class Matches>
bool holds_estimate(const work::ScanEstimateSlot& slot, std::string_view token, Matches&& matches) {
  const auto id = token_id(token);
  return id && slot.find(*id, {}, std::forward<Matches>(matches));
}

// Ids are compared position by position, so the same chapters in another order are a different
// run. The size check keeps the index inside both lists.
bool same_run(const work::ScanEstimate& stored, const PickedChapters& run) {
  if (stored.fingerprint != run.fingerprint) return false;
  if (stored.chapter_ids.size() != run.chapters.size()) return false;
  for (std::size_t i = 0; i < run.chapters.size(); ++i) {
    if (stored.chapter_ids[i] != run.chapters[i].id) return false;
  }
  return true;
}

}  // namespace

ScanPrices scan_prices(llm::Service provider) {
  return provider == llm::Service::OpenAi ? ScanPrices{5400, 32400} : ScanPrices{2000, 8000};
}

// Works out a lower and an upper token count and prices both. Zero windows with zero window cost
// give a price of zero.
ScanCost scan_cost(std::uint64_t n, std::uint64_t w, std::uint64_t chars, ScanPrices prices) {
  std::uint64_t g = 0;
  std::uint64_t r = n;
  std::uint64_t e = 180;
  // From three windows on, the upper bound gains the g term and a larger r. For n = 3, g is 2 * 1
  // = 2 and r is 3 + 87 / 10 = 11, since the integer division drops the fraction; for n = 14, g is
  // 7 * 2 = 14 and r is 14 + 40 = 54.
  if (n >= 3) {
    g = ceil_div(n, 2) * ceil_div(n - 1, 12);
    r = n + (29 * n) / 10;
    e = 480;
  }
  const std::uint64_t min_input = w / 3 + 310 * n;
  const std::uint64_t min_output = e * n;
  const std::uint64_t max_input = 2 * w + 104655 * g + 92069 * r + 11917 * n;
  const std::uint64_t max_output = 2 * (4200 * n + 2200 * g + 6000 * r);
  // The products are taken in double so that the divisions keep fractions of a fen.
  const double p = static_cast<double>(prices.input);
  const double q = static_cast<double>(prices.output);
  ScanCost cost;
  cost.chars = chars;
  // Dividing by a million gives thousandths of a yuan, by 1000 yuan, and times 100 fen. With n =
  // 1, w = 300 and prices 2000 and 8000, 410 input and 180 output tokens come to 0.226 fen.
  cost.min_fen = (p * static_cast<double>(min_input) + q * static_cast<double>(min_output)) /
                 1000000 / 1000 * 100;
  cost.max_fen = (q * static_cast<double>(max_output) + p * static_cast<double>(max_input)) /
                 1000000 / 1000 * 100;
  return cost;
}

ScanCost estimate_foreshadow_scan(std::span<const PickedChapter> chapters, ScanPrices prices) {
  const ScanSource source = split_scan_source(chapters);
  std::uint64_t w = 0;
  for (const auto& window : source.windows) w += window.cost;
  return scan_cost(source.windows.size(), w, source.visible_chars, prices);
}

std::expected<std::optional<PickedChapters>, AppError> foreshadow_scan_chapters(
    db::Connection& conn, const std::optional<std::vector<std::int64_t>>& ids) {
  auto positions = quillstead::foreshadow::load_chapter_positions(conn, true);
  if (!positions) return std::unexpected(std::move(positions.error()));
  // A list that is present but empty still goes this way; only an absent one means the whole
  // draft.
  if (ids) return load_picked_chapters(*positions, conn, *ids);
  // A draft without chapters yields a present, empty run with the fingerprint of nothing, not an
  // absent result.
  if (positions->order.empty()) {
    return std::optional<PickedChapters>(PickedChapters{{}, scan_fingerprint({})});
  }
  return load_picked_chapters(*positions, conn, positions->order);
}

std::expected<std::optional<PickedChapters>, AppError> load_scan_run(
    db::Connection& conn, const std::vector<std::int64_t>& ids) {
  // Positions and chapter text are read in separate steps; one transaction makes both see the same
  // state of the database.
  auto tx = db::Transaction::begin_deferred(conn, db::Deferred::ReadOnly);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto run = foreshadow_scan_chapters(conn, ids);
  if (!run) return run;  // the guard rolls back
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  return run;
}

bool scan_estimate_matches(const work::ScanEstimate& stored, const PickedChapters& run,
                           const std::optional<work::ScanEstimateExtra>& extra,
                           llm::Service provider) {
  return stored.provider == provider && stored.extra == extra && same_run(stored, run);
}

std::string remember_scan_estimate(work::ScanSlots& slots, const PickedChapters& run,
                                   const std::optional<work::ScanEstimateExtra>& extra,
                                   llm::Service provider) {
  // The two slots are separate, so pricing an organise run does not displace the estimate of a
  // plain scan.
  auto& slot = extra ? slots.organise_estimate : slots.scan_estimate;
  // Asking again for an unchanged run returns the token already given out, so an earlier
  // confirmation stays usable. Only the newest record is compared.
  if (const auto* held = slot.newest();
      held && scan_estimate_matches(held->record, run, extra, provider))
    return hex_token(held->id);
  work::ScanEstimate estimate;
  estimate.fingerprint = run.fingerprint;
  for (const auto& chapter : run.chapters) estimate.chapter_ids.push_back(chapter.id);
  estimate.extra = extra;
  estimate.provider = provider;
  return hex_token(
      slot.issue_as(quillstead::foreshadow::take_foreshadow_counter(), std::move(estimate), {}));
}

std::expected<void, AppError> check_scan_estimate(const work::ScanEstimateSlot& slot,
                                                  const PickedChapters& run, std::string_view token,
                                                  llm::Service provider) {
  // An estimate stored with extra options is refused here even if run and provider agree. A
  // malformed token, an unknown id and a changed run all end in the same stale error.
  if (holds_estimate(slot, token, [&](const work::ScanEstimate& held) {
        return !held.extra && held.provider == provider && same_run(held, run);
      }))
    return {};
  return std::unexpected(AppError::ai(std::string(kScanEstimateStale)));
}

std::expected<void, AppError> check_organise_estimate(const work::ScanSlots& slots,
                                                      const PickedChapters& run,
                                                      std::string_view token,
                                                      const work::ScanEstimateExtra& extra,
                                                      llm::Service provider) {
  if (holds_estimate(slots.organise_estimate, token, [&](const work::ScanEstimate& held) {
        return scan_estimate_matches(held, run, extra, provider);
      }))
    return {};
  return std::unexpected(AppError::ai(std::string(kScanEstimateStale)));
}

bool run_has_text(const PickedChapters& run) {
  return std::ranges::any_of(run.chapters,
                             [](const PickedChapter& c) { return !text::is_blank(c.content); });
}

std::shared_ptr<work::ScanJob> begin_scan_job(work::ScanSlots& slots,
                                              std::optional<std::uint64_t> run_id) {
  // The slot and the caller share ownership of the job, while last_job has to be locked before use
  // and so does not keep it alive.
  auto job = std::make_shared<work::ScanJob>(run_id);
  slots.job = job;
  slots.last_job = job;
  slots.last_error.reset();
  return job;
}

ScanLaunch launch_scan_job(work::ScanSlots& slots, std::optional<std::uint64_t> run_id) {
  ScanLaunch launch;
  // Must be read before begin_scan_job, which overwrites last_job with the new job. A predecessor
  // that is gone or has ended leaves previous null, so there is nothing to wait for.
  launch.previous = slots.last_job.lock();
  if (launch.previous && launch.previous->ended()) launch.previous.reset();
  launch.job = begin_scan_job(slots, run_id);
  return launch;
}

AppError scan_permit_refused() { return AppError::ai(std::string(kScanPermitRefused)); }

}  // namespace quillstead::ai::foreshadow
