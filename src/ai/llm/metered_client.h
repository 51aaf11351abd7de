// The metered client: a provider that passes every call through to the one
// it wraps and books what each paid call cost into the day's row of
// `ai_costs` in "materials.db". Every usage the service reports is booked,
// also that of an attempt that then failed (a refused or cut-off answer is
// charged all the same); the account check costs nothing and books nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "ai/llm/provider.h"
#include "db/sqlite.h"
#include "materials/materials_db.h"

namespace quillstead::ai::llm {

// The open materials store, shared by the spend meter and today's spend. Its
// mutex guards every use of the connection. Amounts whose booking failed wait
// in `unbooked` by day and go in with the next booking that reaches the file,
// so a passing failure (a locked or unwritable file) loses nothing.
struct MaterialsSlot {
  std::mutex mutex;
  std::shared_ptr<materials::MaterialsDb> value;  // opened on first need
  std::map<std::int64_t, std::uint64_t> unbooked;
};

// The day's spend as the author sees it: `booked` (the day's rows of the
// file) plus what failed bookings keep waiting for that day, so every yuan
// spent shows even while the file refuses writes. The caller holds
// slot.mutex.
std::int64_t spend_with_unbooked(const MaterialsSlot& slot, std::int64_t day, std::int64_t booked);

// Adds `amount` to the day's row, creating it.
db::Result<void> add_daily_ai_cost(db::Connection& conn, std::int64_t day, std::int64_t amount);

// Where and when bookings go. `slot` belongs to the application state, which
// holds the open book and so the sessions' metered clients: a client keeps
// only a weak reference, or the two would keep each other alive. Once the
// state is gone nothing is booked.
struct SpendMeter {
  std::filesystem::path config_folder;  // empty: the folder is unknown, nothing is booked
  std::weak_ptr<MaterialsSlot> slot;
  std::function<std::int64_t()> unix_now;  // empty: the system clock
};

// Books `cost` (billionths of a yuan) on the local day of now. Never fails
// towards the caller: a store that cannot be opened or a failing insert writes
// "记录 AI 费用失败：…" to standard error and keeps the amount for the next
// booking.
void record_spend(const SpendMeter& meter, std::uint64_t cost);

class MeteredClient final : public LlmProvider {
 public:
  MeteredClient(SpendMeter meter, SharedProvider inner);

  std::string_view name() const override { return inner_->name(); }
  PriceTriple prices() const override { return inner_->prices(); }
  LlmResult<std::monostate> check_account(const CallContext& ctx) const override {
    return inner_->check_account(ctx);
  }
  LlmResult<ChatAnswer> chat_stream(ChatRequest request, DeltaCallback on_delta,
                                    const CallContext& ctx) const override;
  LlmResult<ChatAnswer> chat_with_retry(ChatRequest request, const CallContext& ctx) const override;
  LlmResult<ToolRoundAnswer> tool_round(ToolRound round, const CallContext& ctx) const override;
  LlmResult<ChatAnswer> chat(ChatRequest request, const CallContext& ctx) const override;

  const SharedProvider& inner() const { return inner_; }

 private:
  // The caller's context with a usage sink that books before passing on.
  CallContext booking(const CallContext& ctx) const;

  SpendMeter meter_;
  SharedProvider inner_;
};

SharedProvider new_metered_client(SpendMeter meter, SharedProvider inner);

}  // namespace quillstead::ai::llm
