// The metered client: a provider that passes every call through to the one
// it wraps and books what each paid call cost into the day's row of
// `ai_costs` in "materials.db". Every usage the service reports is booked,
// also that of an attempt that then failed (a refused or cut-off answer is
// charged all the same); the account check costs nothing and books nothing.
// What is booked is also reported to the caller's usage sink, so the
// caller's records show the same figures.
//
// What the service says a call used is believed only up to what the request
// could cost: input tokens up to the bytes of what was sent plus
// `kFramingTokens` (every token stands for at least one byte of text, and the
// services wrap each message in a few tokens of their own), output tokens up
// to the request's `max_tokens`. A usage past that is refused like a
// malformed reply: the call fails as `BadReply` and books an estimate instead,
// one cache-miss token per code point of what the request sent and one
// output token per code point of the text that came back, at most
// `max_tokens`. A stream cut after text arrived and before its usage, and a
// stream that ends without telling any usage, book the same estimate. A
// reply that is not the protocol at all (an HTML page, a body past its cap,
// an unreadable usage) books nothing: nothing shows that the service charged
// for it.
//
// A paid call starts only while its cost can be booked: the store opens and
// takes a write, and whatever earlier bookings left waiting goes in first.
// Otherwise the call fails as `Unmetered` and reaches no service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/sqlite.h"
#include "llm/provider.h"
#include "materials/materials_db.h"

namespace quillstead::ai::llm {

// Tokens a service adds around the messages of one request, beyond the text.
inline constexpr std::uint64_t kFramingTokens = 256;

// The open materials store, shared by the spend meter and today's spend. Its
// mutex guards every use of the connection. A day whose booking did not reach
// the file waits in `unbooked` with that day's whole spend as this process
// knows it, and is raised into the row by the next booking or paid call that
// reaches the file; the record beside the store holds the same figure.
struct MaterialsSlot {
  std::mutex mutex;
  std::shared_ptr<materials::MaterialsDb> value;  // opened on first need
  std::map<std::int64_t, std::uint64_t> unbooked;
};

// The store of the slot, opened on the folder "现实素材" of `config_folder`
// when the slot is still empty (a failed open leaves it empty). The caller
// holds slot.mutex.
std::expected<materials::MaterialsDb*, AppError> open_spend_store(
    MaterialsSlot& slot, const std::filesystem::path& config_folder);

// The day's AI spend as the author sees it: the largest of the day's row
// (`booked`), the spend record's figure for the day and what waits in the
// slot, saturating at the column's largest value. The caller holds
// slot.mutex.
std::int64_t spend_with_unbooked(const MaterialsSlot& slot,
                                 const std::filesystem::path& config_folder, std::int64_t day,
                                 std::int64_t booked);

// Where and when bookings go. `slot` belongs to the application state, which
// holds the open book and so the sessions' metered clients: a client keeps
// only a weak reference, or the two would keep each other alive. Once the
// state is gone no paid call starts.
struct SpendMeter {
  std::filesystem::path config_folder;  // empty: the folder is unknown, no paid call starts
  std::weak_ptr<MaterialsSlot> slot;
  std::function<std::int64_t()> unix_now;  // empty: the system clock
};

// Books `cost` (billionths of a yuan) on the local day of now. Never fails
// towards the caller: a store that cannot be opened or a failing write
// writes "记录 AI 费用失败：…" to standard error and keeps the day's figure in
// the slot and in the spend record for the next booking.
void record_spend(const SpendMeter& meter, std::uint64_t cost);

// Opens the slot's store ahead of the first paid call, so the call finds it
// open. A store that cannot be opened is left for that call to refuse.
void open_spend_store_ahead(const SpendMeter& meter);

// Whether a paid call may start now; otherwise the text that tells the
// author why not, "无法记录今天的 AI 费用：…，暂停付费调用".
std::expected<void, std::string> spend_bookable(const SpendMeter& meter);

// Bookings a caller keeps back until the result they paid for is kept, so a
// crash in between never leaves money booked for a result that is lost.
// Calls book into it through `CallContext::hold`; `release` books what it
// holds into the day's spend, and so does the last holder letting it go
// (a call that outlived its caller's wait books when it ends).
class SpendHold {
 public:
  SpendHold() = default;
  ~SpendHold();
  SpendHold(const SpendHold&) = delete;
  SpendHold& operator=(const SpendHold&) = delete;

  void add(const SpendMeter& meter, std::uint64_t cost);
  void release();
  std::uint64_t held() const;  // billionths of a yuan not yet booked

 private:
  mutable std::mutex mutex_;
  std::optional<SpendMeter> meter_;
  std::uint64_t held_ = 0;
};

// The price the author accepted for one run, in billionths of a yuan. The
// run's bookings are cut to it: a service that reports more than the quote
// allowed never books past what was agreed, and the run can tell the author
// what it booked.
class SpendCeiling {
 public:
  explicit SpendCeiling(std::uint64_t limit) : limit_(limit) {}
  SpendCeiling(const SpendCeiling&) = delete;
  SpendCeiling& operator=(const SpendCeiling&) = delete;

  // What of `cost` may be booked; that much is counted as booked.
  std::uint64_t take(std::uint64_t cost);
  std::uint64_t booked() const;
  bool reached() const;  // a booking was cut

 private:
  mutable std::mutex mutex_;
  std::uint64_t limit_;
  std::uint64_t booked_ = 0;
  bool reached_ = false;
};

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
  SpendMeter meter_;
  SharedProvider inner_;
};

SharedProvider new_metered_client(SpendMeter meter, SharedProvider inner);

}  // namespace quillstead::ai::llm
