#include "commands/ai_continue/continue_preview.h"

#include <cmath>
#include <limits>

#include "commands/ai_continue/continue_assembly.h"
#include "commands/ai_continue/continue_outcome.h"
#include "commands/ai_continue/meme_reference.h"
#include "context/budget.h"
#include "context/continue_records.h"
#include "context/frame_request.h"
#include "lib/record_arg.h"
#include "prefs/ai_provider.h"
#include "prefs/prefs.h"
#include "session/app_state.h"
#include "session/book_access.h"

namespace quillstead::commands {

namespace {

// The input tokens a quote assumes: one and a half per character, rounded up.
std::uint64_t quoted_input_tokens(std::size_t input_chars) {
  const double tokens = std::ceil(static_cast<double>(input_chars) * 1.5);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return tokens >= static_cast<double>(kMax) ? kMax : static_cast<std::uint64_t>(tokens);
}

}  // namespace

PreviewCost preview_cost(std::size_t input_chars, std::uint32_t max_tokens,
                         ai::llm::Service provider) {
  const ai::llm::PriceTriple prices = ai::llm::prices_of(provider);
  const std::uint64_t input = quoted_input_tokens(input_chars);
  const auto in = static_cast<double>(prices.cache_miss);
  const auto out = static_cast<double>(prices.output);
  return {
      fen_of_thousandths(out * static_cast<double>(max_tokens / 4) +
                         in * static_cast<double>(input / 2)),
      fen_of_thousandths(out * static_cast<double>(max_tokens) + in * static_cast<double>(input))};
}

bool within_accepted(const context::FitReady& ready, ai::llm::Service provider,
                     double accepted_fen) {
  const double high = preview_cost(ready.input_chars, ready.max_tokens, provider).fen_high;
  // The page sends back the very double it was quoted; allow only rounding.
  return std::isfinite(accepted_fen) && high <= accepted_fen * (1 + 1e-12);
}

std::uint64_t quote_ceiling(const context::FitReady& ready, ai::llm::Service provider) {
  return ai::llm::cost_of({0, quoted_input_tokens(ready.input_chars), ready.max_tokens},
                          ai::llm::prices_of(provider));
}

namespace {

// One body for both modes; the book lock is held from the check to the answer.
lib::CommandResult preview(lib::CommandContext& ctx, ContinueMode mode) {
  auto args = session::read_book_args(ctx);
  if (!args) return lib::fail_text(args.error());
  auto request = lib::read_record_arg(ctx, "request", context::read_frame_request);
  if (!request) return lib::fail_text(request.error());
  const auto& config = ctx.shell.folders().config;
  const prefs::Prefs prefs = prefs::load_prefs(config);
  const ai::llm::Service provider = prefs::preferred_provider(config);
  auto& state = ctx.shell.state<session::AppState>();
  return session::on_checked_book(ctx, *args, [&](work::OpenBook& book) -> lib::CommandResult {
    auto prompt = assemble_continue_prompt(book, *request, prefs, mode);
    if (!prompt) return lib::fail(std::move(prompt.error()));
    if (auto memes =
            find_continue_memes(book, *request, *prompt, mode, state.meme_state, config, prefs))
      *prompt = meme_reference_block(std::move(*prompt), memes->level, memes->hits);
    auto fitted = context::fit_context_budget(std::move(*prompt));
    json::OrderedJson out = json::OrderedJson::object();
    if (auto* overflow = std::get_if<context::Overflow>(&fitted)) {
      out["status"] = "overflow";
      context::put_overflow(out, *overflow);
      return out;
    }
    const auto& ready = std::get<context::FitReady>(fitted);
    const PreviewCost cost = preview_cost(ready.input_chars, ready.max_tokens, provider);
    out["status"] = "ready";
    out["receipt"] = context::receipt_json(fitted_receipt(ready));
    out["inputChars"] = ready.input_chars;
    out["maxTokens"] = ready.max_tokens;
    out["fenLow"] = cost.fen_low;
    out["fenHigh"] = cost.fen_high;
    return out;
  });
}

lib::CommandResult ai_continue_preview(lib::CommandContext& ctx) {
  return preview(ctx, ContinueMode::Prose);
}

lib::CommandResult ai_frame_detail_preview(lib::CommandContext& ctx) {
  return preview(ctx, ContinueMode::FrameDetail);
}

}  // namespace

void register_continue_preview_commands(lib::CommandTable& table) {
  table.add("ai_continue_preview", &ai_continue_preview);
  table.add("ai_frame_detail_preview", &ai_frame_detail_preview);
}

}  // namespace quillstead::commands
