/*
 * Prices every usage the wrapped provider reports and adds it to the day's cost row before the
 * caller's own usage callback runs. The call methods only forward their arguments; what they share
 * is booking(), whose callback leads to record_spend(). There an amount first enters the slot's
 * waiting map and is then written to the database, all under the slot's mutex.
 * spend_with_unbooked() reads the same map, so the shown spend includes amounts the file has not
 * taken yet.
 */
#include "ai/llm/metered_client.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

#include "ai/llm/tools.h"

namespace quillstead::ai::llm {

namespace {

// SQLite integers are signed 64-bit, so an unsigned amount is capped at this value before its
// cast; a larger one would turn negative.
constexpr std::uint64_t kMaxColumn = std::numeric_limits<std::int64_t>::max();

std::int64_t system_unix_now() {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(now.count(), 0);
}

void report_failure(const AppError& error) {
  std::fprintf(stderr, "记录 AI 费用失败：%s\n", error.text().c_str());
}

}  // namespace

// With 500 booked and 200 waiting the answer is 700. A negative `booked` counts as 0 in that sum,
// but is returned unchanged when nothing waits for the day.
std::int64_t spend_with_unbooked(const MaterialsSlot& slot, std::int64_t day, std::int64_t booked) {
  auto it = slot.unbooked.find(day);
  if (it == slot.unbooked.end()) return booked;
  const std::uint64_t sum =
      saturating_add(static_cast<std::uint64_t>(std::max<std::int64_t>(booked, 0)), it->second);
  return static_cast<std::int64_t>(std::min(sum, kMaxColumn));
}

db::Result<void> add_daily_ai_cost(db::Connection& conn, std::int64_t day, std::int64_t amount) {
  auto stmt = conn.cached(
      "INSERT INTO ai_costs(day,cost) VALUES(?1,?2) ON CONFLICT(day) DO UPDATE SET "
      "cost=cost+excluded.cost");
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->bind(1, day).bind(2, amount).run();
}

void record_spend(const SpendMeter& meter, std::uint64_t cost) {
  // A zero cost ends here too, so it does not retry amounts still waiting from earlier bookings.
  if (cost == 0 || meter.config_folder.empty()) return;
  // The strong reference is taken before the lock and released after it, so the mutex cannot be
  // destroyed while it is held.
  const std::shared_ptr<MaterialsSlot> held = meter.slot.lock();
  if (!held) return;
  const std::int64_t day =
      materials::local_day_number(meter.unix_now ? meter.unix_now() : system_unix_now());
  MaterialsSlot& slot = *held;
  std::lock_guard lock(slot.mutex);
  // Entered before the store is opened, so a failure in any later step leaves the amount waiting.
  slot.unbooked[day] = saturating_add(slot.unbooked[day], cost);
  if (!slot.value) {
    auto opened = materials::open_materials_db(meter.config_folder / "现实素材");
    if (!opened) return report_failure(opened.error());
    slot.value = std::make_shared<materials::MaterialsDb>(std::move(*opened));
  }
  // Oldest day first; a day leaves the list only once its row holds it.
  for (auto it = slot.unbooked.begin(); it != slot.unbooked.end();) {
    auto amount = static_cast<std::int64_t>(std::min(it->second, kMaxColumn));
    // The first failure ends the loop: if the second of three days fails, the first is already
    // erased and the other two wait.
    if (auto added = add_daily_ai_cost(slot.value->conn, it->first, amount); !added)
      return report_failure(added.error());
    it = slot.unbooked.erase(it);
  }
}

MeteredClient::MeteredClient(SpendMeter meter, SharedProvider inner)
    : meter_(std::move(meter)), inner_(std::move(inner)) {}

// The callback captures `this`, so it must not be called once the client is gone.
CallContext MeteredClient::booking(const CallContext& ctx) const {
  CallContext out{ctx.stop, {}};
  out.on_usage = [this, caller = ctx.on_usage](const TokenUsage& usage) {
    record_spend(meter_, cost_of(usage, inner_->prices()));
    if (caller) caller(usage);
  };
  return out;
}

LlmResult<ChatAnswer> MeteredClient::chat_stream(ChatRequest request, DeltaCallback on_delta,
                                                 const CallContext& ctx) const {
  return inner_->chat_stream(std::move(request), std::move(on_delta), booking(ctx));
}

LlmResult<ChatAnswer> MeteredClient::chat_with_retry(ChatRequest request,
                                                     const CallContext& ctx) const {
  return inner_->chat_with_retry(std::move(request), booking(ctx));
}

LlmResult<ToolRoundAnswer> MeteredClient::tool_round(ToolRound round,
                                                     const CallContext& ctx) const {
  return inner_->tool_round(std::move(round), booking(ctx));
}

LlmResult<ChatAnswer> MeteredClient::chat(ChatRequest request, const CallContext& ctx) const {
  return inner_->chat(std::move(request), booking(ctx));
}

SharedProvider new_metered_client(SpendMeter meter, SharedProvider inner) {
  return std::make_shared<const MeteredClient>(std::move(meter), std::move(inner));
}

}  // namespace quillstead::ai::llm
