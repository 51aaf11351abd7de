#include "llm/metered_client.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include "llm/tools.h"
#include "materials/spend_record.h"
#include "runtime/wall_clock.h"

namespace quillstead::ai::llm {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxColumn = std::numeric_limits<std::int64_t>::max();
constexpr std::string_view kAbsurdUsage = "服务商报告的用量超出了这次请求可能的上限";

std::int64_t column_value(std::uint64_t amount) {
  return static_cast<std::int64_t>(std::min(amount, kMaxColumn));
}

std::int64_t today(const SpendMeter& meter) {
  return materials::local_day_number(meter.unix_now ? meter.unix_now()
                                                    : runtime::wall_clock_seconds());
}

fs::path store_folder(const fs::path& config_folder) { return config_folder / "现实素材"; }

void report_failure(const AppError& error) {
  std::fprintf(stderr, "记录 AI 费用失败：%s\n", error.text().c_str());
}

// A file that turned out damaged is let go, so the next open sets it aside.
void forget_damaged(MaterialsSlot& slot, const AppError& error) {
  if (error.database_code() == SQLITE_CORRUPT || error.database_code() == SQLITE_NOTADB)
    slot.value.reset();
}

// Raises every waiting day into its row, oldest first; a day leaves the list
// only once its row holds it. The caller holds slot.mutex.
db::Result<void> flush_unbooked(MaterialsSlot& slot, materials::MaterialsDb& store) {
  for (auto it = slot.unbooked.begin(); it != slot.unbooked.end();) {
    auto raised = materials::raise_daily_ai_cost(store.conn, it->first, column_value(it->second));
    if (!raised) return std::unexpected(raised.error());
    it = slot.unbooked.erase(it);
  }
  return {};
}

// A write that is rolled back: a file that cannot be written (read-only,
// held by another writer, a folder that refuses the journal) shows here,
// before any money is spent.
db::Result<void> probe_write(materials::MaterialsDb& store) {
  auto tx = db::Transaction::begin(store.conn);
  if (!tx) return std::unexpected(tx.error());
  return store.conn.exec(
      "INSERT INTO ai_costs(day,cost) VALUES(-1,0) ON CONFLICT(day) DO UPDATE SET cost=cost");
}

std::uint64_t code_points(std::string_view text) {
  std::uint64_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// What one request may be charged at most, and what its text amounts to for
// an estimate.
struct CallBounds {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t prompt_points = 0;
};

CallBounds bounds_of(std::string_view sent, std::uint32_t max_tokens) {
  return {saturating_add(sent.size(), kFramingTokens), max_tokens, code_points(sent)};
}

CallBounds bounds_of(const ChatRequest& request) {
  return bounds_of(request.system + request.user, request.max_tokens);
}

CallBounds bounds_of(const ToolRound& round) {
  // The whole body: messages, calls and tool specs all reach the model.
  return bounds_of(write_body(tool_round_body(round, "", false)), round.max_tokens);
}

bool within(const TokenUsage& usage, const CallBounds& bounds) {
  return saturating_add(usage.cache_hit, usage.cache_miss) <= bounds.input &&
         usage.output <= bounds.output;
}

// The course of one paid call, seen through its usage sink and its deltas.
// Both run on the calling task, one at a time.
struct Tally {
  CallBounds bounds;
  std::uint64_t received_points = 0;  // text handed to the caller so far
  int refused = 0;                    // usages past the bounds
  bool usage_after_text = false;      // one reported once text had come
  bool usage_told = false;            // any usage was reported
};

// Books `usage` where the caller wants it, the day's spend or the caller's
// hold, and tells the caller what was booked.
void book(const SpendMeter& meter, const PriceTriple& prices, const CallContext& caller,
          const TokenUsage& usage) {
  std::uint64_t cost = cost_of(usage, prices);
  if (caller.ceiling) cost = caller.ceiling->take(cost);
  if (caller.hold)
    caller.hold->add(meter, cost);
  else
    record_spend(meter, cost);
  if (cost != 0) caller.report(usage);
}

UsageSink booking_sink(const SpendMeter& meter, const SharedProvider& inner,
                       const std::shared_ptr<Tally>& tally, const CallContext& caller) {
  return [&meter, &inner, &caller, tally](const TokenUsage& usage) {
    tally->usage_told = true;
    if (tally->received_points > 0) tally->usage_after_text = true;
    if (!within(usage, tally->bounds)) {
      ++tally->refused;
      return;
    }
    book(meter, inner->prices(), caller, usage);
  };
}

// Books the estimate for every usage refused as past the bounds, for a
// stream cut after text came but before its usage and for a stream that
// ended without any usage, and refuses an answer
// whose own usage is past the bounds. A reply that was not the protocol at
// all (an HTML page, a body past its cap, an unreadable usage) and told no
// usage books nothing: nothing shows the service charged for it. `answer_points`
// is the text of a successful answer.
template <class Answer>
LlmResult<Answer> settle(const SpendMeter& meter, const PriceTriple& prices, const Tally& tally,
                         const CallContext& caller, LlmResult<Answer> result,
                         std::uint64_t answer_points) {
  std::uint64_t attempts = static_cast<std::uint64_t>(tally.refused);
  std::uint64_t text_points = tally.received_points;
  const bool absurd_answer = result && !within(result->usage, tally.bounds);
  if (absurd_answer && tally.received_points == 0) text_points = answer_points;
  if (!result && !tally.usage_after_text && tally.received_points > 0) ++attempts;
  // A stream that ended well but never said what it used still did the work.
  if (result && !tally.usage_told && tally.received_points > 0) ++attempts;
  if (attempts > 0) {
    // Never more than the requests could cost: output up to `max_tokens`
    // each (the prompt's code points are within the input bound already).
    const std::uint64_t input = saturating_mul(attempts, tally.bounds.prompt_points);
    const std::uint64_t output =
        std::min(text_points, saturating_mul(attempts, tally.bounds.output));
    book(meter, prices, caller, TokenUsage{0, input, output});
  }
  if (absurd_answer) return std::unexpected(LlmError::malformed(std::string(kAbsurdUsage)));
  return result;
}

std::uint64_t points_of(const ChatAnswer& answer) { return code_points(answer.text); }

std::uint64_t points_of(const ToolRoundAnswer& answer) {
  std::uint64_t n = code_points(answer.content);
  for (const ToolCall& call : answer.tool_calls)
    n = saturating_add(n, code_points(call.function.name) + code_points(call.function.arguments));
  return n;
}

// Runs `call` with a booking context once the spend can be booked.
template <class Answer, class Call>
LlmResult<Answer> metered_call(const SpendMeter& meter, const SharedProvider& inner,
                               CallBounds bounds, const CallContext& ctx, Call&& call,
                               const std::shared_ptr<Tally>& tally = nullptr) {
  if (auto bookable = spend_bookable(meter); !bookable)
    return std::unexpected(LlmError::unmetered(std::move(bookable.error())));
  auto held = tally ? tally : std::make_shared<Tally>();
  held->bounds = bounds;
  CallContext booked{ctx.stop, booking_sink(meter, inner, held, ctx)};
  LlmResult<Answer> result = call(booked);
  const std::uint64_t points = result ? points_of(*result) : 0;
  return settle(meter, inner->prices(), *held, ctx, std::move(result), points);
}

}  // namespace

std::expected<materials::MaterialsDb*, AppError> open_spend_store(MaterialsSlot& slot,
                                                                  const fs::path& config_folder) {
  if (!slot.value) {
    auto opened = materials::open_materials_db(store_folder(config_folder));
    if (!opened) return std::unexpected(std::move(opened.error()));
    slot.value = std::make_shared<materials::MaterialsDb>(std::move(*opened));
  }
  return slot.value.get();
}

std::int64_t spend_with_unbooked(const MaterialsSlot& slot, const fs::path& config_folder,
                                 std::int64_t day, std::int64_t booked) {
  std::uint64_t spent = static_cast<std::uint64_t>(std::max<std::int64_t>(booked, 0));
  if (auto record = materials::read_spend_record(store_folder(config_folder));
      record && record->day == day)
    spent = std::max(spent, static_cast<std::uint64_t>(record->cost));
  if (auto it = slot.unbooked.find(day); it != slot.unbooked.end())
    spent = std::max(spent, it->second);
  return column_value(spent);
}

std::uint64_t SpendCeiling::take(std::uint64_t cost) {
  std::lock_guard lock(mutex_);
  const std::uint64_t left = limit_ - booked_;
  if (cost > left) {
    reached_ = true;
    cost = left;
  }
  booked_ += cost;
  return cost;
}

std::uint64_t SpendCeiling::booked() const {
  std::lock_guard lock(mutex_);
  return booked_;
}

bool SpendCeiling::reached() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

void record_spend(const SpendMeter& meter, std::uint64_t cost) {
  if (cost == 0 || meter.config_folder.empty()) return;
  const std::shared_ptr<MaterialsSlot> held = meter.slot.lock();
  if (!held) return;
  const std::int64_t day = today(meter);
  MaterialsSlot& slot = *held;
  std::lock_guard lock(slot.mutex);
  auto store = open_spend_store(slot, meter.config_folder);
  std::int64_t booked = 0;
  if (store) {
    auto row = materials::ai_cost_on_day((*store)->conn, day);
    if (row) booked = *row;
  }
  // The day's whole figure, so a write that fails now is made good by any
  // later one, and the record alone can bring it into a new file.
  const std::uint64_t total = saturating_add(
      static_cast<std::uint64_t>(spend_with_unbooked(slot, meter.config_folder, day, booked)),
      cost);
  slot.unbooked[day] = total;
  if (auto kept = materials::write_spend_record(store_folder(meter.config_folder),
                                                {day, column_value(total)});
      !kept)
    report_failure(materials::store_error(kept.error()));
  if (!store) return report_failure(materials::store_error(store.error()));
  if (auto flushed = flush_unbooked(slot, **store); !flushed) {
    forget_damaged(slot, flushed.error());
    report_failure(materials::store_error(flushed.error()));
  }
}

void open_spend_store_ahead(const SpendMeter& meter) {
  if (meter.config_folder.empty()) return;
  const std::shared_ptr<MaterialsSlot> held = meter.slot.lock();
  if (!held) return;
  std::lock_guard lock(held->mutex);
  // A failed open leaves the slot empty, and the call opens it anew.
  static_cast<void>(open_spend_store(*held, meter.config_folder));
}

std::expected<void, std::string> spend_bookable(const SpendMeter& meter) {
  auto refusal = [](const AppError& why) {
    return std::unexpected("无法记录今天的 AI 费用：" + materials::store_error(why).text() +
                           "，暂停付费调用");
  };
  if (meter.config_folder.empty()) return refusal(AppError::ai("找不到软件的配置文件夹"));
  const std::shared_ptr<MaterialsSlot> held = meter.slot.lock();
  if (!held) return refusal(AppError::ai("程序正在退出"));
  MaterialsSlot& slot = *held;
  std::lock_guard lock(slot.mutex);
  auto store = open_spend_store(slot, meter.config_folder);
  if (!store) return refusal(store.error());
  db::Result<void> ready = probe_write(**store);
  if (ready) ready = flush_unbooked(slot, **store);
  if (!ready) {
    forget_damaged(slot, ready.error());
    return refusal(ready.error());
  }
  return {};
}

SpendHold::~SpendHold() { release(); }

void SpendHold::add(const SpendMeter& meter, std::uint64_t cost) {
  if (cost == 0) return;
  std::lock_guard lock(mutex_);
  if (!meter_) meter_ = meter;
  held_ = saturating_add(held_, cost);
}

void SpendHold::release() {
  std::optional<SpendMeter> meter;
  std::uint64_t cost = 0;
  {
    std::lock_guard lock(mutex_);
    std::swap(cost, held_);
    meter = meter_;
  }
  if (meter && cost != 0) record_spend(*meter, cost);
}

std::uint64_t SpendHold::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

MeteredClient::MeteredClient(SpendMeter meter, SharedProvider inner)
    : meter_(std::move(meter)), inner_(std::move(inner)) {}

LlmResult<ChatAnswer> MeteredClient::chat_stream(ChatRequest request, DeltaCallback on_delta,
                                                 const CallContext& ctx) const {
  auto tally = std::make_shared<Tally>();
  auto counting = std::make_shared<std::function<void(std::string_view)>>(
      [tally, on_delta](std::string_view piece) {
        tally->received_points = saturating_add(tally->received_points, code_points(piece));
        if (on_delta && *on_delta) (*on_delta)(piece);
      });
  const CallBounds bounds = bounds_of(request);
  return metered_call<ChatAnswer>(
      meter_, inner_, bounds, ctx,
      [&](const CallContext& booked) {
        return inner_->chat_stream(std::move(request), counting, booked);
      },
      tally);
}

LlmResult<ChatAnswer> MeteredClient::chat_with_retry(ChatRequest request,
                                                     const CallContext& ctx) const {
  const CallBounds bounds = bounds_of(request);
  return metered_call<ChatAnswer>(meter_, inner_, bounds, ctx, [&](const CallContext& booked) {
    return inner_->chat_with_retry(std::move(request), booked);
  });
}

LlmResult<ToolRoundAnswer> MeteredClient::tool_round(ToolRound round,
                                                     const CallContext& ctx) const {
  const CallBounds bounds = bounds_of(round);
  return metered_call<ToolRoundAnswer>(meter_, inner_, bounds, ctx, [&](const CallContext& booked) {
    return inner_->tool_round(std::move(round), booked);
  });
}

LlmResult<ChatAnswer> MeteredClient::chat(ChatRequest request, const CallContext& ctx) const {
  const CallBounds bounds = bounds_of(request);
  return metered_call<ChatAnswer>(meter_, inner_, bounds, ctx, [&](const CallContext& booked) {
    return inner_->chat(std::move(request), booked);
  });
}

SharedProvider new_metered_client(SpendMeter meter, SharedProvider inner) {
  return std::make_shared<const MeteredClient>(std::move(meter), std::move(inner));
}

}  // namespace quillstead::ai::llm
